// anketa-db backup and restore: safety copies of the register made and put back on demand.
#include "tools/Commands.h"

#include "records/files/FileKind.h"
#include "records/copies/SafetyCopies.h"
#include "records/UserFacingError.h"

#include <QDate>
#include <QFileInfo>

namespace {

// A folder or a device where the register should be is refused as what it is; nothing is written
// beside it.
void refuseAnythingButAFile(const QString &path)
{
    // A path where nothing exists passes, so a caller that needs the file must test for it first.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("«%1» — %2, а не файл базы данных").arg(path, FileKind::describe(path)));
}

// Tests existence first because refuseAnythingButAFile lets a missing path through; each case thus
// gets its own message.
void checkRegister(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Файла базы данных «%1» нет").arg(path));
    refuseAnythingButAFile(path);
}

}  // namespace

// With FILE alone, or no argument, the copy joins the register's own safety copies; with FILE DEST
// it goes to the named file through copyDatabase, without the damage check. Too many arguments
// give 2 before any file is looked at; a refusal later gives 1.
int backupCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() > 2)
        return 2;
    const QString file = arguments.value(0, RegisterLocation::defaultFileName);
    try {
        checkRegister(file);
        QString dest;
        if (arguments.size() == 2) {
            dest = arguments[1];
            // DEST has to name the copy itself: no file name is made up inside a given folder.
            if (QFileInfo(dest).isDir())
                throw DatabaseError(QStringLiteral("«%1» — папка; укажите имя файла копии").arg(dest));
            copyDatabase(file, dest);
        } else {
            SafetyCopies copies(file);
            // Checked as the program's daily copy is: copies of a damaged file would push sound ones out.
            if (const QString damage = copies.damage(); !damage.isEmpty())
                throw DatabaseError(damage
                                    + QStringLiteral("\nПовреждённый файл не добавлен к резервным копиям, чтобы не вытеснить "
                                                     "исправные. Чтобы всё же скопировать его, укажите новый файл вне папки "
                                                     "«%1»:\nanketa-db backup \"%2\" DEST")
                                          .arg(copies.folder(), file));
            // The date is read once, so that addCopy and copyName speak of the same day even when
            // midnight passes between them.
            const QDate today = QDate::currentDate();
            // addCopy returns the name it really used; its difference from the day's plain name is
            // how a second copy on one day is noticed and reported.
            dest = copies.addCopy(today);
            if (dest != copies.copyName(today))
                out << QStringLiteral("Копия за сегодня уже есть, эта названа «%1»").arg(dest) << Qt::endl;
        }
        out << QStringLiteral("Резервная копия «%1» записана в «%2»").arg(file, dest) << Qt::endl;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

// Unlike in a backup, the copy must be given, and the register may be missing: only a folder or a
// device in its place is refused here.
int restoreCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.isEmpty() || arguments.size() > 2)
        return 2;
    const QString &copy = arguments[0];
    const QString file = arguments.value(1, RegisterLocation::defaultFileName);
    try {
        // isFile is false for a missing path and for a folder alike, so both end in this message
        // before the register is touched.
        if (!QFileInfo(copy).isFile())
            throw DatabaseError(QStringLiteral("Файла копии «%1» нет").arg(copy));
        refuseAnythingButAFile(file);
        const SafetyCopies::Restored restored = SafetyCopies(file).restore(copy, QDate::currentDate());
        // An empty keptCopy means there is no kept former file to name.
        if (!restored.keptCopy.isEmpty())
            out << QStringLiteral("Прежний файл «%1» сохранён как «%2»").arg(file, restored.keptCopy) << Qt::endl;
        out << QStringLiteral("«%1» восстановлен из копии «%2»; журнал изменений прежнего файла перенесён").arg(file, copy) << Qt::endl;
        if (!restored.journal.destroyedAgain.empty()) {
            QStringList keys;
            for (qint64 key : restored.journal.destroyedAgain)
                keys << QString::number(key);
            out << QStringLiteral("Записи, уничтоженные после этой копии, уничтожены снова: коды %1").arg(keys.join(QStringLiteral(", ")))
                << Qt::endl;
        }
        // Goes to err but leaves the exit code at 0, since restore has already returned by now.
        if (!restored.journal.warning.isEmpty())
            err << QStringLiteral("Предупреждение: журнал изменений прежнего файла прочитать не удалось (%1); записи, "
                                  "уничтоженные после этой копии, могли вернуться: проверьте их и уничтожьте снова")
                       .arg(restored.journal.warning)
                << Qt::endl;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
