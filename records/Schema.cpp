/*
 * Builds the SQL for the student table from the field list in StudentRecord and creates a new
 * SQLite file that holds it. The file is first made empty by PrivateFiles, then SQLite opens and
 * fills it; if that stage fails, the file is deleted and the reason is thrown. The quoting and
 * size-reading helpers work on text alone and keep no state.
 */
#include "records/Schema.h"

#include "records/Connection.h"
#include "records/FileKind.h"
#include "records/PrivateFiles.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace Schema {

// A double quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
// early.
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString createTableStatement()
{
    QStringList columns;
    for (const auto &field : StudentRecord::fields) {
        const QString name = QString::fromUtf16(field.name);
        if (name == StudentRecord::keyField)
            columns << quoted(name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        else
            columns << quoted(name) + QStringLiteral(" VARCHAR(%1)").arg(field.declaredSize);
    }
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(quoted(StudentRecord::tableName),
                                                           columns.join(QStringLiteral(",\n  ")));
}

// Only digits and spaces may stand between the brackets: "VARCHAR(50)" gives 50, but
// "DECIMAL(10,2)" gives 0, as "INTEGER" does.
int declaredSize(const QString &columnType)
{
    static const QRegularExpression sized(QStringLiteral(R"(\(\s*(\d+)\s*\))"));
    const auto match = sized.match(columnType);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void createStudentDatabase(const QString &path)
{
    if (QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("Файл «%1» уже существует; он не будет перезаписан").arg(path));
    if (QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("«%1» — %2; база данных на этом месте не будет создана")
                                .arg(path, FileKind::describe(path)));
    // SQLite would make the file readable by everyone; an empty file is a database it fills.
    if (const QString reason = PrivateFiles::createFile(path); !reason.isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся создать базу данных «%1»: %2").arg(path, reason));
    // Qt replaces a connection added under a name already in use, so each call takes a fresh one.
    const QString connectionName = QStringLiteral("create-") + QUuid::createUuid().toString();
    // Failures are noted here and thrown after the block: db and query must be gone before
    // removeDatabase, which otherwise finds the connection still in use.
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = providerMessage(db.lastError());
        } else {
            QSqlQuery query(db);
            if (!query.exec(createTableStatement()))
                failure = providerMessage(query.lastError());
            // Drops the statement, which would otherwise still be held when the connection closes.
            query = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!failure.isEmpty()) {
        QFile::remove(path);
        throw DatabaseError(QStringLiteral("Не удаётся создать базу данных «%1»: %2").arg(path, failure));
    }
}

}  // namespace Schema
