#pragma once

#include "records/WorkProgress.h"

#include <QElapsedTimer>
#include <QProgressDialog>

// The progress of long work in the window: a modal dialog that shows itself once the work has
// taken half a second, with «Отмена», which stops the work at its next step. While it is open the
// window under it takes no input.
class WorkProgressDialog : public WorkProgress {
public:
    WorkProgressDialog(QWidget *parent, const QString &title, const QString &label);

    bool proceed(qint64 done, qint64 total) override;

private:
    QProgressDialog m_dialog;
    QElapsedTimer m_sinceShown;
    qint64 m_lastShown = -1;  // milliseconds of m_sinceShown at the last update
};
