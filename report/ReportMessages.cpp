/*
 * Shows a modal error box. The list form joins its lines into one text and goes through the
 * single-message form.
 */
#include "report/ReportMessages.h"

#include <QMessageBox>

namespace ReportMessages {

void showError(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void showFillingErrors(QWidget *parent, const QStringList &errors)
{
    showError(parent, QStringLiteral("Были обнаружены следующие ошибки:\n") + errors.join(u'\n'));
}

}  // namespace ReportMessages
