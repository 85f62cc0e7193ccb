/*
 * Runs the commands that rename a group, move students into the archive and back, and list the
 * archive. A command first checks its arguments and returns 2 for a wrong call, before onRegister
 * is called. It then hands onRegister a callback that receives the connection, does the work
 * through StudentGroups or StudentArchive and prints what was done. What onRegister returns is the
 * command's exit code.
 */
#include "tools/Commands.h"

#include "records/yearend/StudentArchive.h"
#include "records/yearend/StudentGroups.h"

#include <map>

namespace {

// The options of a command, by name, each with its value, and what stands without one; false
// for an option it does not know or one without its value.
bool splitArguments(const QStringList &arguments, const QStringList &valued, const QStringList &flags, QStringList &positional,
                    std::map<QString, QString> &options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // The next word is taken as the value whatever it looks like, and ++i keeps it from being
        // read again: "reg.mdb 7 --reason X" gives the positionals "reg.mdb" and "7" and the
        // option "--reason" with "X". A valued option in last place falls through to the "--" test
        // and is refused. A repeated option keeps its last value.
        if (valued.contains(argument) && i + 1 < arguments.size())
            options[argument] = arguments[++i];
        else if (flags.contains(argument))
            options[argument] = QString();
        else if (argument.startsWith(QLatin1String("--")))
            return false;
        else
            positional << argument;
    }
    return true;
}

}  // namespace

int renameGroupCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    std::map<QString, QString> options;
    if (!splitArguments(arguments, {}, {QStringLiteral("--merge")}, positional, options) || positional.size() != 3
        || anyEmptyFileName({positional[0]}, err))
        return 2;
    const StudentGroups::Rename rename{positional[1], positional[2]};
    const bool merge = options.count(QStringLiteral("--merge"));
    return onRegister(positional[0], err, [&](const Connection &connection) {
        const std::vector<StudentGroups::Merge> merges = StudentGroups::merges(connection, {rename});
        // Thrown before rename() is reached, which is what makes "nothing is changed" in the
        // message true.
        if (!merges.empty() && !merge)
            throw DatabaseError(QStringLiteral("%1 Чтобы объединить группы, добавьте --merge; ничего не изменено")
                                    .arg(StudentGroups::mergeQuestion(merges.front())));
        const qint64 changed = StudentGroups::rename(connection, {rename}, merge);
        // All three texts are put in by one arg() call, so a "%3" inside a group's name stays as
        // it is.
        out << QStringLiteral("Группа «%1» переведена в «%2»: %3").arg(rename.from, rename.to, StudentGroups::studentsText(changed))
            << Qt::endl;
    });
}

int archiveCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    std::map<QString, QString> options;
    const QString group = QStringLiteral("--group"), reason = QStringLiteral("--reason"), date = QStringLiteral("--date");
    // A group replaces the key, so one positional is expected with --group and two without. This
    // also guarantees that positional[1] exists where the key is read below.
    if (!splitArguments(arguments, {group, reason, date}, {}, positional, options) || positional.size() != (options.count(group) ? 1 : 2)
        || !options.count(reason) || anyEmptyFileName({positional[0]}, err))
        return 2;
    std::optional<qint64> key;
    if (!options.count(group) && !(key = keyArgument(positional[1], err)))
        return 2;
    ArchiveReason why{options[reason], QDate::currentDate()};
    // The date is read before the register is opened, so a mistyped one changes nothing; without
    // the option today's date stands.
    if (options.count(date)) {
        const std::optional<QDate> day = StudentArchive::dateFromText(options[date]);
        if (!day) {
            err << QStringLiteral("Дата должна быть в виде ДД.ММ.ГГГГ, а не «%1»").arg(options[date]) << Qt::endl;
            return 2;
        }
        why.date = *day;
    }
    return onRegister(positional[0], err, [&](const Connection &connection) {
        const StudentArchive archive(connection);
        // `key` is set exactly when --group was not given, so it alone tells the two cases apart.
        if (key) {
            archive.archive(*key, why);
            out << QStringLiteral("Студент с кодом %1 переведён в архив").arg(QString::number(*key)) << Qt::endl;
        } else {
            const qint64 moved = archive.archiveGroup(options[group], why);
            out << QStringLiteral("Группа «%1» переведена в архив: %2").arg(options[group], StudentGroups::studentsText(moved)) << Qt::endl;
        }
    });
}

int unarchiveCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const std::optional<qint64> key = registerAndKey(arguments, err);
    if (!key)
        return 2;
    return onRegister(arguments[0], err, [&](const Connection &connection) {
        StudentArchive(connection).unarchive(*key);
        out << QStringLiteral("Студент с кодом %1 возвращён из архива").arg(QString::number(*key)) << Qt::endl;
    });
}

int archivedCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    std::map<QString, QString> options;
    const QString group = QStringLiteral("--group");
    if (!splitArguments(arguments, {group}, {}, positional, options) || positional.size() != 1 || anyEmptyFileName(positional, err))
        return 2;
    // An absent option becomes nullopt, which is different from --group with an empty name: that
    // one is passed on as an empty text.
    const std::optional<QString> only = options.count(group) ? std::optional(options[group]) : std::nullopt;
    return onRegister(positional[0], err, [&](const Connection &connection) {
        // One line is printed for each student, without a heading, so an empty archive prints
        // nothing here.
        for (const ArchivedStudent &student : StudentArchive(connection).students(only))
            out << QStringLiteral("%1  %2  %3  %4  %5")
                       .arg(QString::number(student.key), student.fullName(), student.group.value_or(QStringLiteral("без группы")),
                            student.date.toString(QStringLiteral("dd.MM.yyyy")), student.reason)
                << Qt::endl;
    });
}
