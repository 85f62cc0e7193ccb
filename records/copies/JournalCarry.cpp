#include "records/copies/JournalCarry.h"

#include "records/copies/SqliteFile.h"
#include "records/engines/ActSchema.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Schema::quoted;

struct StatementFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepared(SqliteFile &db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(db.lastError());
    return Statement(statement);
}

void run(SqliteFile &db, const QString &sql)
{
    if (db.exec(sql.toUtf8().constData()) != SQLITE_OK)
        throw DatabaseError(db.lastError());
}

qint64 number(SqliteFile &db, const QString &sql)
{
    const Statement statement = prepared(db, sql);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DatabaseError(db.lastError());
    return rc == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : 0;
}

struct ValueFree {
    void operator()(sqlite3_value *value) const { sqlite3_value_free(value); }
};
using Value = std::unique_ptr<sqlite3_value, ValueFree>;
using Rows = std::vector<std::vector<Value>>;

// Every row of `table` in `db`, read whole before anything is written, so that a damaged file
// fails the reading and leaves nothing half carried.
Rows rowsOf(SqliteFile &db, const QString &table, const QStringList &columns)
{
    const Statement read = prepared(db, QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), table));
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int i = 0; i < int(columns.size()); ++i)
            row.emplace_back(sqlite3_value_dup(sqlite3_column_value(read.get(), i)));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError(db.lastError());
    return rows;
}

void insertRows(SqliteFile &db, const QString &table, const QStringList &columns, const Rows &rows)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const Statement write = prepared(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(u','), marks.join(u',')));
    for (const std::vector<Value> &row : rows) {
        for (int i = 0; i < int(row.size()); ++i)
            sqlite3_bind_value(write.get(), i + 1, row[std::size_t(i)].get());
        if (sqlite3_step(write.get()) != SQLITE_DONE)
            throw DatabaseError(db.lastError());
        sqlite3_reset(write.get());
    }
}

bool hasTable(SqliteFile &db, const QString &table)
{
    const Statement found = prepared(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(found.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(found.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DatabaseError(db.lastError());
    return rc == SQLITE_ROW;
}

qint64 counterOf(SqliteFile &db, const QString &table)
{
    if (!hasTable(db, QStringLiteral("sqlite_sequence")))
        return 0;
    return number(db, QStringLiteral("SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = '%1'), 0)").arg(table));
}

// The key counters of `restored` go no lower than `counters`, the replaced register's: a key
// handed out since the copy, an erased student's among them, is never handed out again.
void keepCounters(SqliteFile &restored, const std::vector<std::pair<QString, qint64>> &counters)
{
    for (const auto &[table, counter] : counters) {
        const qint64 highest = std::max(counter, counterOf(restored, table));
        run(restored, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '%1'").arg(table));
        run(restored, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('%1', %2)").arg(table, QString::number(highest)));
    }
}

const QStringList entryColumns{QStringLiteral("\"Номер\""), QStringLiteral("\"Время\""), QStringLiteral("\"Автор\""),
                               QStringLiteral("\"Действие\""), QStringLiteral("\"Код\""), QStringLiteral("\"Описание\"")};
const QStringList valueColumns{QStringLiteral("\"Запись\""), QStringLiteral("\"Поле\""), QStringLiteral("\"До\""),
                               QStringLiteral("\"После\"")};

struct CarriedTable {
    QString name;
    QStringList columns;
};

// The rows of each of `tables` that `current` has, in place of those `restored` has; all are read
// before anything is written.
void replaceRows(SqliteFile &current, SqliteFile &restored, const std::vector<CarriedTable> &tables)
{
    std::vector<std::pair<const CarriedTable *, Rows>> read;
    for (const CarriedTable &table : tables)
        if (hasTable(current, table.name))
            read.emplace_back(&table, rowsOf(current, quoted(table.name), table.columns));
    for (const auto &[table, rows] : read) {
        run(restored, QStringLiteral("DELETE FROM %1").arg(quoted(table->name)));
        insertRows(restored, quoted(table->name), table->columns, rows);
    }
}

// The journal of `current`, in place of the one `restored` has, and its key counters; a register
// of an earlier version has none to give.
void replaceJournal(SqliteFile &current, SqliteFile &restored)
{
    const qint64 entriesCounter = counterOf(current, JournalSchema::entries), keysCounter = counterOf(current, StudentRecord::tableName);
    if (hasTable(current, JournalSchema::entries) && hasTable(current, JournalSchema::values))
        replaceRows(current, restored, {{JournalSchema::values, valueColumns}, {JournalSchema::entries, entryColumns}});
    keepCounters(restored, {{JournalSchema::entries, entriesCounter}, {StudentRecord::tableName, keysCounter}});
}

// The acts of destruction and the institution's settings of `current`, in place of the copy's: an
// act kept since the copy still prints again, and its number is never given twice.
void replaceActs(SqliteFile &current, SqliteFile &restored)
{
    for (const QString &statement : ActSchema::statements(Schema::Engine::File))
        run(restored, statement);
    replaceRows(current, restored,
                {{ActSchema::settings, {QStringLiteral("\"Имя\""), QStringLiteral("\"Значение\"")}},
                 {ActSchema::acts, {QStringLiteral("\"Номер\""), QStringLiteral("\"Запись\""), QStringLiteral("\"Код\""), QStringLiteral("\"Акт\"")}}});
    keepCounters(restored, {{ActSchema::acts, counterOf(current, ActSchema::acts)}});
}

// Removes again what the journal says was destroyed, with what the table's triggers recorded of it.
std::vector<qint64> destroyAgain(SqliteFile &restored)
{
    const QString entries = quoted(JournalSchema::entries), values = quoted(JournalSchema::values);
    const QString students = quoted(StudentRecord::tableName), key = quoted(StudentRecord::keyField);
    const QString destroyed = QStringLiteral("SELECT \"Код\" FROM %1 WHERE \"Действие\" = 'erase'").arg(entries);
    std::vector<qint64> keys;
    const Statement found = prepared(restored, QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (%3) ORDER BY %1").arg(key, students, destroyed));
    while (sqlite3_step(found.get()) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(found.get(), 0));
    if (keys.empty())
        return keys;
    const qint64 carried = number(restored, QStringLiteral("SELECT coalesce(max(\"Номер\"), 0) FROM %1").arg(entries));
    run(restored, QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)").arg(students, key, destroyed));
    run(restored, QStringLiteral("DELETE FROM %1 WHERE \"Запись\" > %2").arg(values, QString::number(carried)));
    run(restored, QStringLiteral("DELETE FROM %1 WHERE \"Номер\" > %2").arg(entries, QString::number(carried)));
    return keys;
}

}  // namespace

CarriedJournal carryJournal(SqliteFile *current, SqliteFile &restored, const QString &copyPath, const QString &keptCopy)
{
    CarriedJournal carried;
    run(restored, QStringLiteral("PRAGMA secure_delete = ON"));
    // One transaction, for speed alone: the file is thrown away whole when anything fails.
    run(restored, QStringLiteral("BEGIN"));
    // A copy made before the journal existed gets its tables; its triggers come at the next open.
    run(restored, JournalSchema::fileTables());
    if (current) {
        // A damaged register may not give its journal up: the copy's own then stays, and it is said.
        try {
            replaceJournal(*current, restored);
            replaceActs(*current, restored);
        } catch (const DatabaseError &e) {
            carried.warning = e.message();
        }
    }
    carried.destroyedAgain = destroyAgain(restored);

    QStringList said{QStringLiteral("база данных восстановлена из копии «%1»").arg(copyPath)};
    if (!keptCopy.isEmpty())
        said << QStringLiteral("прежний файл сохранён как «%1»").arg(keptCopy);
    if (!carried.warning.isEmpty())
        said << QStringLiteral("журнал прежнего файла прочитать не удалось (%1): записи, уничтоженные после этой копии, "
                               "могли вернуться")
                    .arg(carried.warning);
    if (!carried.destroyedAgain.empty()) {
        QStringList keys;
        for (qint64 key : carried.destroyedAgain)
            keys << QString::number(key);
        said << QStringLiteral("снова уничтожены записи, уничтоженные после этой копии: %1").arg(keys.join(QStringLiteral(", ")));
    }
    const Statement entry = prepared(
        restored, QStringLiteral("INSERT INTO %1 (\"Автор\", \"Действие\", \"Описание\") VALUES (?, 'restore', ?)").arg(quoted(JournalSchema::entries)));
    const QByteArray author = JournalSchema::accountName().toUtf8(), note = said.join(QStringLiteral("; ")).toUtf8();
    sqlite3_bind_text(entry.get(), 1, author.constData(), int(author.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(entry.get(), 2, note.constData(), int(note.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(entry.get()) != SQLITE_DONE)
        throw DatabaseError(restored.lastError());
    run(restored, QStringLiteral("COMMIT"));
    return carried;
}
