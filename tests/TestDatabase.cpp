/*
 * Creates a student database in a temporary folder and lets a test fill, alter and read it from
 * outside the program. Each statement runs on a connection opened for it and closed again before
 * the call returns, so nothing stays open between calls. A statement that fails ends the test
 * program through qFatal, which spares callers any error check. Two scope guards sit beside it:
 * one changes the file access identity of the thread, the other the current folder of the whole
 * process.
 */
#include "tests/TestDatabase.h"

#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "tools/DemoStudents.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <QtTest>

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// A short-lived connection of its own, like a second program on the same file.
template <typename Work>
auto withConnection(const QString &path, Work work)
{
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    // Declared before the connection and the query so that it is destroyed after them: Qt wants no
    // QSqlDatabase or QSqlQuery using a connection when removeDatabase() is called.
    struct Remover {
        QString name;
        ~Remover() { QSqlDatabase::removeDatabase(name); }
    } remover{name};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open())
        qFatal("cannot open test database: %s", qPrintable(db.lastError().text()));
    QSqlQuery query(db);
    // The query and its connection are gone once this returns, so `work` must hand back plain
    // values, not anything that refers to the query.
    return work(query);
}

void mustExec(QSqlQuery &query)
{
    if (!query.exec())
        qFatal("test statement failed: %s", qPrintable(query.lastError().text()));
}

}  // namespace

TestDatabase::TestDatabase() : m_path(m_dir.filePath(QStringLiteral("БД Анкета.mdb")))
{
    Schema::createStudentDatabase(m_path);
}

TestDatabase::~TestDatabase()
{
    // A folder made read-only is emptied and removed only by its owner's right to write it.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

qint64 TestDatabase::insert(const QList<QPair<QString, QString>> &values)
{
    return withConnection(m_path, [&](QSqlQuery &query) {
        QStringList columns, marks;
        for (const auto &value : values) {
            columns << Schema::quoted(value.first);
            marks << QStringLiteral("?");
        }
        // SQLite has no INSERT with empty column and value lists, so a row without values needs a
        // form of its own.
        const QString sql = values.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Schema::quoted(StudentRecord::tableName))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(Schema::quoted(StudentRecord::tableName), columns.join(u','), marks.join(u','));
        query.prepare(sql);
        // A null QString would be bound as NULL; it is stored as empty text instead. To leave a
        // field at its default, leave it out of `values`.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i].second.isNull() ? QStringLiteral("") : values[i].second);
        mustExec(query);
        return query.lastInsertId().toLongLong();
    });
}

void TestDatabase::insertDemo(int count)
{
    // Counts from 0 on each call, so insertDemo(3) called twice asks for students 0, 1 and 2 both
    // times.
    for (int n = 0; n < count; ++n) {
        const QStringList values = DemoStudents::student(quint64(n));
        QList<QPair<QString, QString>> pairs;
        // values[0] goes into field 1; field 0 is left to the database, as in grow().
        for (int i = 0; i < values.size(); ++i)
            pairs << qMakePair(StudentRecord::fieldName(i + 1), values[i]);
        insert(pairs);
    }
}

void TestDatabase::grow(int times)
{
    QStringList fields;
    for (int i = 1; i < int(StudentRecord::fields.size()); ++i)
        fields << Schema::quoted(StudentRecord::fieldName(i));
    // Each round copies the whole table into itself and so doubles it: 3 rows with `times` 4
    // become 48. An empty table stays empty.
    for (int i = 0; i < times; ++i)
        exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1")
                 .arg(Schema::quoted(StudentRecord::tableName), fields.join(u',')));
}

void TestDatabase::exec(const QString &sql)
{
    withConnection(m_path, [&](QSqlQuery &query) {
        query.prepare(sql);
        mustExec(query);
        return 0;
    });
}

QString TestDatabase::value(const QString &sql) const
{
    return withConnection(m_path, [&](QSqlQuery &query) {
        query.prepare(sql);
        mustExec(query);
        // No row at all and a NULL both come out as an empty string; stored() is the one that
        // tells NULL apart.
        return query.next() ? query.value(0).toString() : QString();
    });
}

void TestDatabase::dropColumn(const QString &field)
{
    // SQLite refuses to drop a column that a trigger mentions. The triggers are not made again, so
    // later changes to this database go without them.
    for (const QString &trigger : journalTriggers)
        exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(trigger));
    exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(Schema::quoted(StudentRecord::tableName), Schema::quoted(field)));
}

std::optional<QString> TestDatabase::stored(qint64 key, const QString &field) const
{
    return withConnection(m_path, [&](QSqlQuery &query) -> std::optional<QString> {
        query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                          .arg(Schema::quoted(field), Schema::quoted(StudentRecord::tableName),
                               Schema::quoted(StudentRecord::keyField)));
        query.bindValue(0, key);
        mustExec(query);
        if (!query.next())
            qFatal("no row with key %lld", key);
        const QVariant v = query.value(0);
        // nullopt means that the field is NULL, while empty text comes back as an empty string; a
        // missing row has already been fatal above.
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    });
}

int TestDatabase::rowCount() const
{
    return withConnection(m_path, [&](QSqlQuery &query) {
        query.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(StudentRecord::tableName)));
        mustExec(query);
        query.next();
        return query.value(0).toInt();
    });
}

void TestDatabase::makeReadOnly()
{
    // The folder is closed to writing as well, since SQLite creates its journal beside the file;
    // it keeps its execute bits, without which nothing in it could be opened. Root may write in
    // spite of all this, so a test run as root also needs AsAnotherAccount.
    const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!QFile::setPermissions(m_path, read)
        || !QFile::setPermissions(folder(), read | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
        qFatal("cannot make the test database read-only");
}

AsAnotherAccount::AsAnotherAccount()
{
    // An ordinary account is already bound by file permissions, so there is nothing to change and
    // nothing to undo.
    if (geteuid() != 0)
        return;
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        qFatal("no account \"nobody\" to open files as");
    // Only this thread's file system identity changes, and with it root's rights over files.
    setfsuid(nobody->pw_uid);
    m_changed = true;
}

AsAnotherAccount::~AsAnotherAccount()
{
    // The identity was changed only if the effective user was root, so 0 is the one to return to.
    // It belongs to the thread, so the guard has to end on the thread that made it.
    if (m_changed)
        setfsuid(0);
}

WorkingDirectory::WorkingDirectory(const QString &folder) : m_previous(QDir::currentPath())
{
    // Relative paths change for every thread of the process. Nested guards have to end in reverse
    // order, since each returns to the folder it found.
    QDir::setCurrent(folder);
}

WorkingDirectory::~WorkingDirectory()
{
    QDir::setCurrent(m_previous);
}
