#pragma once

#include "records/journal/Organization.h"

#include <QDialog>
#include <QStringList>

class QWidget;

namespace Ui {
class ErasureDialog;
}

// Asks what the act of an erase needs from the registrar: the reason, without which it goes no
// further, and who destroys the data, one a line, each to sign the act; it shows the operator the
// act will name, or that the register names none.
class ErasureDialog : public QDialog {
    Q_OBJECT

public:
    // `student`: whose data, as the deleted students' list names them.
    ErasureDialog(const QString &student, const Organization &organization, QWidget *parent = nullptr);
    ~ErasureDialog() override;

    QString reason() const;
    QStringList destroyers() const;  // the lines typed, blank ones left out

public Q_SLOTS:
    void reasonChanged();  // «Далее…» only with a reason

private:
    // The controls, from ErasureDialog.ui:
    //   studentLabel       whose data
    //   reasonEdit         the reason, captioned by reasonLabel
    //   destroyersEdit     who destroys, a line each, captioned by destroyersLabel
    //   organizationLabel  the operator the act names
    //   okButton           «Далее…»: accept
    //   cancelButton       «Отмена»: reject
    Ui::ErasureDialog *ui;
};

// The erase as the registrar goes through it, from any list of students that are no longer current:
// the dialog's questions, the act's file, the last confirmation, then the erase and what remains of
// the record told. False when the registrar stopped on the way; failures throw.
bool eraseWithAct(QWidget *parent, qint64 key, const QString &name);
