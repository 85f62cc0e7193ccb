#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The report component's own message boxes: caption "Ошибка", error icon, Russian.
namespace ReportMessages {

inline const QString caption = QStringLiteral("Ошибка");

void showError(QWidget *parent, const QString &text);
// "Были обнаружены следующие ошибки:" and one line per error, in one box.
void showFillingErrors(QWidget *parent, const QStringList &errors);

}  // namespace ReportMessages
