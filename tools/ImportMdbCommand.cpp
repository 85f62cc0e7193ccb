// anketa-db import-mdb: brings the student table of the old program's Jet database over.
#include "tools/Commands.h"

#include "records/copies/KeptOriginals.h"
#include "records/files/FileKind.h"
#include "records/engines/NewRegister.h"
#include "records/engines/Schema.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"
#include "tools/FilledDatabase.h"
#include "tools/JetChildReader.h"
#include "tools/StudentImport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// A file name beside `dest`, written the way `dest` was (relative stays relative).
QString beside(const QString &dest, const QString &name)
{
    const QFileInfo info(dest);
    return info.path() == QLatin1String(".") ? name : info.dir().filePath(name);
}

void checkDestination(const QString &dest)
{
    const QFileInfo info(dest);
    if (info.exists() && !info.isFile())
        throw DatabaseError(QStringLiteral("«%1» — %2; укажите имя файла новой базы данных").arg(dest, FileKind::describe(dest)));
    if (!info.absoluteDir().exists())
        throw DatabaseError(QStringLiteral("Папки «%1» нет").arg(QDir::toNativeSeparators(info.absolutePath())));
}

// Large tables report every tenth read; small ones are done before anyone waits.
JetTableFrames::Progress progressLines(QTextStream &out)
{
    return [&out, shown = qint64(0)](qint64 done, qint64 total) mutable {
        if (total < 10000)
            return;
        const qint64 tenth = done * 10 / total;
        if (tenth > shown) {
            shown = tenth;
            out << QStringLiteral("Прочитано записей: %1 из %2").arg(QString::number(done), QString::number(total))
                << Qt::endl;
        }
    };
}

}  // namespace

int importMdbCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList files;
    QString tableName = StudentRecord::tableName;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--table") && i + 1 < arguments.size())
            tableName = arguments[++i];
        else if (arguments[i].startsWith(QLatin1String("--")))
            return 2;
        else
            files << arguments[i];
    }
    if (files.isEmpty() || files.size() > 2 || anyEmptyFileName(files, err))
        return 2;
    const QString source = files[0];
    const QString dest = files.value(1, RegisterLocation::defaultFileName);

    // A server's table is written in one transaction that leaves nothing behind when it fails, and
    // an existing one is refused: nothing there is to be put aside.
    const bool onServer = Schema::engineOf(dest) == Schema::Engine::Server;
    try {
        if (!onServer)
            checkDestination(dest);
        const JetTableRead read = readJetTableContained(source, tableName, progressLines(out));
        if (!read.libraryMessages.isEmpty())
            err << QStringLiteral("Предупреждение: ") << read.libraryMessages << Qt::endl;
        const TextTable &table = read.table;
        const StudentImport imported = mapOntoStudentFields(table);
        for (const QString &warning : imported.warnings)
            err << QStringLiteral("Предупреждение: ") << warning << Qt::endl;

        const QString importedFrom = QStringLiteral("«%1», таблица «%2»").arg(source, tableName);
        if (onServer) {
            createFilledDatabase(dest, imported.rows, importedFrom);
        } else {
            // The new database is made whole beside `dest` and takes its place in one step; the
            // file that had the name is kept beside it.
            NewRegister made(dest);
            fillNewRegister(made, rowsOf(imported.rows), importedFrom);
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
            const QString kept = made.replaceKeeping([&](int number) { return KeptOriginals::name(dest, stamp, number); });
            if (!kept.isEmpty())
                out << QStringLiteral("Прежний файл «%1» сохранён как «%2»").arg(dest, beside(dest, kept)) << Qt::endl;
        }
        out << QStringLiteral("Готово: «%1» — записей %2, перенесено столбцов %3 из %4, предупреждений %5")
                   .arg(dest, QString::number(imported.rows.size()), QString::number(imported.copiedColumns.size()),
                        QString::number(table.columns.size() + table.binaryColumns.size()),
                        QString::number(imported.warnings.size()))
            << Qt::endl;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
