/*
 * Handles the commands that list a register's journal and its deleted records, bring a record
 * back, destroy one for good, write out the act of a destruction again, and show or set the
 * organization's details. Each handler first checks its arguments and returns 2 if they are
 * unusable, before any connection exists. The work itself then runs in a lambda that onRegister
 * calls with the connection, and its result becomes the command's. Results go to `out`, complaints
 * and warnings to `err`. The handlers share no state; what one leaves for another, such as a kept
 * act, goes through the register.
 */
#include "tools/Commands.h"

#include "records/engines/Connection.h"
#include "records/journal/Journal.h"
#include "records/journal/Erasure.h"
#include "records/journal/Organization.h"
#include "records/UserFacingError.h"
#include "report/ErasureActPrintout.h"

#include <QDateTime>

#include <cstdio>
#include <map>
#include <optional>

namespace {

// What changed, on one line: each field's value before and after, or the values an insert wrote
// or a delete removed. `previous` is the record's entry before, which tells a return.
QString changeText(const JournalEntry &entry, const JournalEntry *previous)
{
    QStringList values;
    for (const JournalValue &value : entry.values) {
        // The multi-argument arg() fills all places in one pass, so a value that itself contains
        // "%2" is printed as it stands. Chained arg() calls would substitute into it.
        if (entry.action == JournalAction::Update)
            values << QStringLiteral("%1 %2 → %3").arg(value.field, valueText(value.before), valueText(value.after));
        else
            values << QStringLiteral("%1 %2").arg(value.field, valueText(entry.action == JournalAction::Insert ? value.after
                                                                                                        : value.before));
    }
    // A return replaces this text entirely, while other entries with a key only get the record
    // number appended. The return branch dereferences entry.key unchecked, so isReturn() must hold
    // only for entries that have one.
    QString text = actionText(entry);
    const bool returned = isReturn(entry, previous);
    if (returned)
        text = QStringLiteral("возврат записи %1 из удалённых").arg(QString::number(*entry.key));
    else if (entry.key)
        text += QStringLiteral(" записи %1").arg(QString::number(*entry.key));
    if (!entry.note.isEmpty() && !returned)  // a return's note says no more than its name
        values.prepend(entry.note);
    return values.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, values.join(QStringLiteral("; ")));
}

}  // namespace

// Takes the register and, optionally, a record's key; without the key, history() is asked with an
// empty optional.
int historyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.isEmpty() || arguments.size() > 2 || anyEmptyFileName({arguments[0]}, err))
        return 2;
    std::optional<qint64> key;
    // The assignment inside the condition is intended: it keeps the parsed key for the lambda and
    // refuses the command when keyArgument() yields none.
    if (arguments.size() == 2 && !(key = keyArgument(arguments[1], err)))
        return 2;
    return onRegister(arguments[0], err, [&](const Connection &connection) {
        const Journal journal(connection);
        const std::vector<JournalEntry> history = journal.history(key);
        // The pointers lead into `history`, which must therefore stay unchanged while the loop
        // runs.
        std::map<qint64, const JournalEntry *> lastOf;  // each record's latest entry so far
        for (const JournalEntry &entry : history) {
            // Looked up before this entry is stored below; the other way round, an entry would be
            // its own predecessor. A record's first entry, and one without a key, get nullptr.
            const auto previous = entry.key ? lastOf.find(*entry.key) : lastOf.end();
            out << QStringLiteral("%1  %2  %3")
                       .arg(localTimeText(entry.time), authorText(entry.author),
                            changeText(entry, previous == lastOf.end() ? nullptr : previous->second))
                << Qt::endl;
            if (entry.key)
                lastOf[*entry.key] = &entry;
        }
    });
}

// A missing surname or name prints as empty text, so its separating spaces remain; a missing group
// is spelled out.
int deletedCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 1 || anyEmptyFileName(arguments, err))
        return 2;
    return onRegister(arguments[0], err, [&](const Connection &connection) {
        const Journal journal(connection);
        for (const DeletedStudent &student : journal.deleted())
            out << QStringLiteral("%1  %2  %3  %4 %5  %6")
                       .arg(QString::number(student.key), localTimeText(student.time), authorText(student.author),
                            student.surname.value_or(QString()), student.name.value_or(QString()),
                            student.group.value_or(QStringLiteral("без группы")))
                << Qt::endl;
    });
}

int undeleteCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // arguments[0] is used below only once registerAndKey() has given a key.
    const std::optional<qint64> key = registerAndKey(arguments, err);
    if (!key)
        return 2;
    return onRegister(arguments[0], err, [&](const Connection &connection) {
        const Journal journal(connection);
        out << returnedText(*key, journal.undelete(*key)) << Qt::endl;
    });
}

// Returns 2 for unusable arguments and 1 when the user declines; otherwise the result is that of
// onRegister.
int eraseCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    bool confirmed = false;
    QString actPath;
    ErasureRequest request;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // An option that needs a value but comes last fails its own test and is refused by the
        // "--" branch. A value is taken as it is, even if it looks like an option: `--reason
        // --yes` sets the reason to "--yes" and confirms nothing. Repeated --by options add up,
        // whereas the last --act or --reason wins.
        const bool valued = i + 1 < arguments.size();
        if (argument == QLatin1String("--yes"))
            confirmed = true;
        else if (argument == QLatin1String("--act") && valued)
            actPath = arguments[++i];
        else if (argument == QLatin1String("--reason") && valued)
            request.reason = arguments[++i];
        else if (argument == QLatin1String("--by") && valued)
            request.destroyers << arguments[++i];
        else if (argument.startsWith(QLatin1String("--")))
            return 2;
        else
            positional << argument;
    }
    if (positional.size() != 2 || anyEmptyFileName({positional[0]}, err))
        return 2;
    const std::optional<qint64> key = keyArgument(positional[1], err);
    if (!key)
        return 2;
    request.key = *key;
    // Checked before the question, so that nobody is asked to confirm a request that would be
    // refused anyway.
    try {
        Erasure::check(request);
    } catch (const DatabaseError &e) {
        err << e.message() << Qt::endl;
        return 2;
    }
    // An empty value given to --act also ends up here. For key 12 the name is "Акт уничтожения
    // записи 12.pdf", with no folder.
    if (actPath.isEmpty())
        actPath = QStringLiteral("Акт уничтожения записи %1.pdf").arg(QString::number(*key));
    if (anyEmptyFileName({actPath}, err))
        return 2;
    // The question ends without a line break, so it has to be flushed to appear before the program
    // waits for input.
    if (!confirmed) {
        out << QStringLiteral("Уничтожить запись с кодом %1 в «%2» и все её значения в журнале изменений? "
                              "Это необратимо. Введите «да»: ")
                   .arg(QString::number(*key), positional[0])
            << Qt::flush;
        QTextStream in(stdin);
        // " ДА " is accepted too. At the end of input readLine() gives a null string, which counts
        // as a refusal, so an unattended run needs --yes.
        if (in.readLine().trimmed().compare(QStringLiteral("да"), Qt::CaseInsensitive) != 0) {
            err << QStringLiteral("Ничего не уничтожено") << Qt::endl;
            return 1;
        }
    }
    return onRegister(positional[0], err, [&](const Connection &connection) {
        const ErasureAct act = Erasure::erase(connection, request, actPath,
                                              [](const ErasureAct &made, QIODevice &device) { writeErasureAct(device, made); });
        // Only a warning: the erasure has already been carried out by now, and the command's
        // result is not changed.
        if (!act.organization.isSet())
            err << QStringLiteral("Предупреждение: сведения об организации не заданы (anketa-db organization); строки "
                                  "оператора в акте оставлены пустыми для заполнения от руки")
                << Qt::endl;
        out << QStringLiteral("Запись с кодом %1 уничтожена; акт № %2 записан в «%3»")
                   .arg(QString::number(*key), QString::number(act.number), actPath)
            << Qt::endl
            << QStringLiteral("Запись ещё хранится:") << Qt::endl;
        for (const QString &remains : remainsOfRecord(act))
            out << QStringLiteral("  %1").arg(remains) << Qt::endl;
    });
}

int actCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 3 || anyEmptyFileName({arguments[0], arguments[2]}, err))
        return 2;
    const std::optional<qint64> key = keyArgument(arguments[1], err);
    if (!key)
        return 2;
    return onRegister(arguments[0], err, [&](const Connection &connection) {
        const ErasureAct act = Erasure::keptAct(connection, *key);
        // Taken once, outside the callback, which captures it by reference; eraseCommand passes no
        // time to writeErasureAct().
        const QDateTime now = QDateTime::currentDateTime();
        Erasure::writeAct(act, arguments[2], [&](const ErasureAct &kept, QIODevice &device) { writeErasureAct(device, kept, now); });
        out << QStringLiteral("Акт № %1 об уничтожении записи с кодом %2 записан в «%3»")
                   .arg(QString::number(act.number), QString::number(*key), arguments[2])
            << Qt::endl;
    });
}

int organizationCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // One argument shows the details and three set them; a name without an address is refused.
    if ((arguments.size() != 1 && arguments.size() != 3) || anyEmptyFileName({arguments.value(0)}, err))
        return 2;
    return onRegister(arguments[0], err, [&](const Connection &connection) {
        if (arguments.size() == 3) {
            OrganizationSettings::write(connection, {arguments[1], arguments[2]});
            out << QStringLiteral("Сведения об организации записаны в «%1»").arg(arguments[0]) << Qt::endl;
            return;
        }
        const Organization organization = OrganizationSettings::read(connection);
        if (!organization.isSet()) {
            // Both "%1" places, in the message and in the suggested command, are filled by the
            // single arg().
            out << QStringLiteral("Сведения об организации в «%1» не заданы; задайте их командой\n"
                                  "anketa-db organization \"%1\" \"НАЗВАНИЕ\" \"АДРЕС\"")
                       .arg(arguments[0])
                << Qt::endl;
            return;
        }
        out << QStringLiteral("Организация: %1\nАдрес: %2").arg(organization.name, organization.address) << Qt::endl;
    });
}
