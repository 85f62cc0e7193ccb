#pragma once

#include "records/yearend/StudentArchive.h"

#include <QDialog>

namespace Ui {
class ArchiveReasonDialog;
}

// Asks why and on which day students leave the current list for the archive: one of the usual
// reasons or the clerk's own text (without a reason it goes no further), and the date, today at first.
class ArchiveReasonDialog : public QDialog {
    Q_OBJECT

public:
    // `who`: the student or the group that moves, as the asking window names them.
    explicit ArchiveReasonDialog(const QString &who, QWidget *parent = nullptr);
    ~ArchiveReasonDialog() override;

    ArchiveReason reason() const;

public Q_SLOTS:
    void reasonChanged();  // «В архив» only with a reason

private:
    // The controls, from ArchiveReasonDialog.ui:
    //   whoLabel      who moves
    //   reasonBox     the reason: a usual one or typed, captioned by reasonLabel
    //   dateEdit      the day, captioned by dateLabel
    //   okButton      «В архив»: accept
    //   cancelButton  «Отмена»: reject
    Ui::ArchiveReasonDialog *ui;
};
