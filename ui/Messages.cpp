#include "ui/Messages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <dlfcn.h>

namespace {

// Room in a title bar beside the caption: the window menu's icon and the buttons.
constexpr int titleBarButtonsWidth = 120;

// Once the box has its buttons: a title bar ends a caption it has no room for with "…", so the box
// is at least as wide as its caption (drawn bold in most title bars) beside the bar's buttons. An
// empty caption shows as none; given no title at all, the window system would show the program's
// name instead.
void fitToCaption(QMessageBox &box)
{
    const QString title = box.windowTitle();
    box.setWindowTitle(title.isEmpty() ? QStringLiteral(" ") : title);
    QFont bold = box.font();
    bold.setBold(true);
    const int width = QFontMetrics(bold).horizontalAdvance(title) + titleBarButtonsWidth;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

// Every box with the single button "OK", which Enter and Escape also press; no other window
// takes input while it is open.
void showOkBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    fitToCaption(box);
    box.exec();
}

struct Choice {
    QString text;
    QMessageBox::ButtonRole role;
};

// A warning that asks whether to go on with `proceed`; `safe`, which leaves things as they are, is
// the default and Escape's. True when the user chooses to go on.
bool askWarning(const QString &text, const Choice &proceed, const QString &safe)
{
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *keep = box.addButton(safe, QMessageBox::RejectRole);
    QPushButton *chosen = box.addButton(proceed.text, proceed.role);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    fitToCaption(box);
    box.exec();
    return box.clickedButton() == chosen;
}

// The fixed offset of showStartupFailure itself in the executable's image, the same wherever it is loaded.
QString codeOffset()
{
    Dl_info info{};
    const auto *here = reinterpret_cast<const char *>(&showStartupFailure);
    if (dladdr(reinterpret_cast<const void *>(&showStartupFailure), &info) == 0 || !info.dli_fbase)
        return QStringLiteral("00000000");
    return QStringLiteral("%1").arg(quintptr(here - static_cast<const char *>(info.dli_fbase)), 8, 16, QChar(u'0')).toUpper();
}

}  // namespace

QString titleFromExecutable(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    const QStringList arguments = QCoreApplication::arguments();
    return titleFromExecutable(arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.first());
}

QString withRuntimeFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString withStartupFullStop(const QString &message)
{
    return message.isEmpty() || message.endsWith(u'.') ? message : message + u'.';
}

void showStartupFailure(const QString &kind, const QString &message)
{
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    showOkBox(QMessageBox::Critical, QStringLiteral("Application Error"),
              QStringLiteral("Exception %1 in module %2 at %3.\n%4")
                  .arg(kind, module, codeOffset(), withStartupFullStop(message)));
}

void showErrorMessage(const QString &message)
{
    showOkBox(QMessageBox::Critical, applicationTitle(), withRuntimeFullStop(message));
}

void showInformation(const QString &text)
{
    showOkBox(QMessageBox::NoIcon, applicationTitle(), text);
}

bool confirmDelete()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"));
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    fitToCaption(box);
    box.exec();
    return box.clickedButton() == ok;
}

bool mayDelete(TableDataSet &table)
{
    const auto asking = table.askingAboutCurrent();
    return table.isReadOnly() || confirmDelete();
}

bool confirmCloseDiscarding(const QString &reason)
{
    return askWarning(QStringLiteral("Изменение текущей записи не удалось записать:\n%1\n\n"
                                     "Оставить окно открытым, чтобы исправить и записать его, "
                                     "или закрыть программу без этого изменения?")
                          .arg(withRuntimeFullStop(reason)),
                      {QStringLiteral("Закрыть без изменения"), QMessageBox::DestructiveRole},
                      QStringLiteral("Оставить открытым"));
}

bool confirmAddingProbableDuplicate(const QString &name, const QString &birthDate, const QStringList &groups)
{
    const QString born = birthDate.isEmpty() ? QStringLiteral("дата рождения не указана")
                                             : QStringLiteral("дата рождения %1").arg(birthDate);
    const QString where = groups.isEmpty() ? QStringLiteral("уже есть в списке, без группы")
                                           : QStringLiteral("уже есть в группе %1").arg(groups.join(QStringLiteral(", ")));
    return askWarning(QStringLiteral("Студент «%1», %2, %3").arg(name, born, where),
                      {QStringLiteral("Добавить всё равно"), QMessageBox::AcceptRole},
                      QStringLiteral("Вернуться к анкете"));
}

bool confirmErasure(const QString &name, const QString &key)
{
    return askWarning(QStringLiteral("Уничтожить данные студента «%1» (код записи %2) и все её значения в журнале "
                                     "изменений? Это необратимо: вернуть запись будет нельзя.")
                          .arg(name, key),
                      {QStringLiteral("Уничтожить"), QMessageBox::DestructiveRole}, QStringLiteral("Отмена"));
}

bool confirmMerge(const QString &question)
{
    return askWarning(question, {QStringLiteral("Объединить"), QMessageBox::AcceptRole}, QStringLiteral("Отмена"));
}

ConflictChoice askAboutConflict(const QString &question)
{
    QMessageBox box(QMessageBox::Warning, applicationTitle(), question);
    box.setWindowModality(Qt::ApplicationModal);
    // One role for all three, so that they stand in this order whatever the style.
    QPushButton *over = box.addButton(QStringLiteral("Записать мои изменения поверх"), QMessageBox::ActionRole);
    QPushButton *drop = box.addButton(QStringLiteral("Отменить мои изменения"), QMessageBox::ActionRole);
    QPushButton *back = box.addButton(QStringLiteral("Вернуться к записи"), QMessageBox::ActionRole);
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    fitToCaption(box);
    box.exec();
    if (box.clickedButton() == over)
        return ConflictChoice::WriteMineOver;
    return box.clickedButton() == drop ? ConflictChoice::DropMine : ConflictChoice::BackToRecord;
}
