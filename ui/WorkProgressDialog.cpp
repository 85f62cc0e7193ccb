#include "ui/WorkProgressDialog.h"

namespace {

constexpr int steps = 1000;           // the bar's range: a total of any size fits
constexpr int updateMilliseconds = 50;  // updates more often would cost the work more than they show

}  // namespace

WorkProgressDialog::WorkProgressDialog(QWidget *parent, const QString &title, const QString &label)
    : m_dialog(label, QStringLiteral("Отмена"), 0, steps, parent)
{
    m_dialog.setObjectName(QStringLiteral("WorkProgress"));
    m_dialog.setWindowTitle(title);
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setMinimumDuration(500);
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
    m_dialog.setValue(0);  // starts the clock of the minimum duration
    m_sinceShown.start();
}

bool WorkProgressDialog::proceed(qint64 done, qint64 total)
{
    const qint64 now = m_sinceShown.elapsed();
    if (now - m_lastShown >= updateMilliseconds) {
        m_lastShown = now;
        // A modal dialog's setValue handles the events, «Отмена» among them.
        m_dialog.setValue(total > 0 ? int(done * steps / total) : 0);
    }
    return !m_dialog.wasCanceled();
}
