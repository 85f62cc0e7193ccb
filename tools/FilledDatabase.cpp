#include "tools/FilledDatabase.h"

#include "records/Connection.h"
#include "records/Schema.h"
#include "records/UserFacingError.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

QString insertStatement()
{
    QStringList columns, marks;
    for (size_t i = 0; i < StudentRecord::fields.size(); ++i) {
        columns << Schema::quoted(StudentRecord::fieldName(int(i)));
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(Schema::quoted(StudentRecord::tableName), columns.join(u','), marks.join(u','));
}

// A null QString binds as SQL NULL, so an empty value must be bound as a non-null empty text.
QVariant boundText(const std::optional<QString> &value)
{
    if (!value)
        return QVariant();
    return value->isNull() ? QVariant(QStringLiteral("")) : QVariant(*value);
}

QString fill(QSqlDatabase &db, const std::vector<StudentRow> &rows)
{
    QSqlQuery query(db);
    if (!db.transaction())
        return providerMessage(db.lastError());
    if (!query.prepare(insertStatement()))
        return providerMessage(query.lastError());
    for (const StudentRow &row : rows) {
        query.bindValue(0, row.key ? QVariant(*row.key) : QVariant());
        for (size_t i = 0; i < row.values.size(); ++i)
            query.bindValue(int(i) + 1, boundText(row.values[i]));
        if (!query.exec())
            return providerMessage(query.lastError());
    }
    if (!db.commit())
        return providerMessage(db.lastError());
    return {};
}

}  // namespace

void createFilledDatabase(const QString &path, const std::vector<StudentRow> &rows)
{
    Schema::createStudentDatabase(path);
    const QString connectionName = QStringLiteral("fill-") + QUuid::createUuid().toString();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (db.open()) {
            failure = fill(db, rows);
            db.close();
        } else {
            failure = providerMessage(db.lastError());
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!failure.isEmpty()) {
        QFile::remove(path);
        throw DatabaseError(QStringLiteral("Не удаётся заполнить базу данных «%1»: %2").arg(path, failure));
    }
}
