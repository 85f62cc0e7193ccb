#pragma once

#include "records/engines/Connection.h"
#include "records/engines/RegisterLocation.h"
#include "records/UserFacingError.h"

#include <QStringList>
#include <QTextStream>
#include <QUuid>

#include <optional>

// One sub-command of anketa-db. Each returns the process exit code: 0 done, 1 failed, 2 bad usage.
struct ToolCommand {
    const char *name;
    const char *usage;    // arguments, as shown in the usage text
    const char *summary;  // one line on what it does
    const char *russianSummary;  // the same, for the help in a Russian locale
    int (*run)(const QStringList &arguments, QTextStream &out, QTextStream &err);
};

// An empty file name names no file: says so on `err`; the command then ends as misused.
inline bool anyEmptyFileName(const QStringList &files, QTextStream &err)
{
    if (!files.contains(QString()))
        return false;
    err << QStringLiteral("Имя файла не может быть пустым") << Qt::endl;
    return true;
}

// The record's key as typed; says so on `err` when it is not a number (the command then ends as misused).
inline std::optional<qint64> keyArgument(const QString &text, QTextStream &err)
{
    bool ok = false;
    const qint64 key = text.toLongLong(&ok);
    if (ok)
        return key;
    err << QStringLiteral("Код записи должен быть целым числом, а не «%1»").arg(text) << Qt::endl;
    return std::nullopt;
}

// The key of a command given exactly FILE|URI KEY; none, said on `err` where it is the key, when
// it is given anything else (the command then ends as misused).
inline std::optional<qint64> registerAndKey(const QStringList &arguments, QTextStream &err)
{
    if (arguments.size() != 2 || anyEmptyFileName({arguments[0]}, err))
        return std::nullopt;
    return keyArgument(arguments[1], err);
}

// Runs `work` on the register `target`, its refusals said on `err`; the command's exit code.
template <typename Work>
int onRegister(const QString &target, QTextStream &err, Work work)
{
    try {
        Connection connection(QStringLiteral("register-") + QUuid::createUuid().toString());
        connection.openRegister(target);
        work(connection);
        return 0;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}

int createCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int demoCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Writes the questionnaire of one record (KEY), of every record, or of one group's students in the
// list's order (--group NAME) to a PDF file.
int printPdfCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// A safety copy of a register made on demand, and one put back in its place.
int backupCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int restoreCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Copies a register between a file and a server (either way), keeping every key and value.
int copyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Writes the list of the students of the register, or of one group, group by group, to a PDF file.
int printListCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Writes the students of the register, or of one group, to a spreadsheet file (XLSX, ODS or CSV).
int exportCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Lists the students probably entered twice (StudentIdentity), one group a line.
int duplicatesCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Takes in the students of a spreadsheet (XLSX, ODS or CSV), with the summary and the refused rows.
int importTableCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int importMdbCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// The journal of changes: a record's history, the deleted students, one brought back, and one
// destroyed with an act of its destruction.
int historyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int deletedCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int undeleteCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int eraseCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// The act of an erase, as the register keeps it, printed again.
int actCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// The end of a year: groups renamed at once, students moved into the archive and back, the
// archive listed.
int renameGroupCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int archiveCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int unarchiveCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
int archivedCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
// The institution's name and address that the acts of destruction name, printed or set.
int organizationCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
