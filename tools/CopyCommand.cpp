#include "tools/Commands.h"

#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"
#include "tools/FilledDatabase.h"

#include <QUuid>

namespace {

// The students of a register, read as they are written elsewhere, each column's place among the
// student fields, and the highest key the register ever gave (a deleted student's among them).
// The rows are read from the register each time they are handed out, one at a time: a large
// register is never held in memory.
class RegisterSource {
public:
    // A column this program does not know would be lost on the way, so a table holding one is refused.
    explicit RegisterSource(const QString &source);

    qint64 usedKeys() const { return m_usedKeys; }
    // How many rows the last pass handed out.
    qint64 rowsRead() const { return m_rowsRead; }

    StoredRowStream storedRows()
    {
        return {m_storage->columns(), m_keyColumn, [this](const RowTaker &take) { readEach(take); }};
    }
    StudentRows students()
    {
        return [this](const WriteStudentRow &write) {
            StudentRow student;
            readEach([&](PackedRow row) {
                for (int c = 0; c < int(m_fieldOf.size()); ++c) {
                    const int field = m_fieldOf[std::size_t(c)];
                    if (field == 0)
                        student.key = row.value(c)->toLongLong();
                    else
                        student.values[std::size_t(field - 1)] = row.value(c);
                }
                write(student);
            });
        };
    }

private:
    void readEach(const RowTaker &take)
    {
        m_rowsRead = 0;
        m_storage->readEach([&](PackedRow row) {
            ++m_rowsRead;
            take(std::move(row));
        });
    }

    Connection m_connection{QStringLiteral("copy-") + QUuid::createUuid().toString()};
    std::unique_ptr<TableStorage> m_storage;
    std::vector<int> m_fieldOf;
    int m_keyColumn = -1;
    qint64 m_usedKeys = 0;
    qint64 m_rowsRead = 0;
};

RegisterSource::RegisterSource(const QString &source)
{
    m_connection.openRegister(source);
    m_storage = m_connection.tableStorage(StudentRecord::tableName);
    m_usedKeys = highestKeyGiven(m_connection);
    const std::vector<StoredColumn> &columns = m_storage->columns();
    QStringList unknown;
    for (int c = 0; c < int(columns.size()); ++c) {
        const int field = StudentRecord::fieldIndex(columns[std::size_t(c)].name);
        if (field < 0)
            unknown << columns[std::size_t(c)].name;
        m_fieldOf.push_back(field);
    }
    if (!unknown.isEmpty())
        throw DatabaseError(QStringLiteral("В таблице «%1» базы данных «%2» есть столбцы, которых нет в анкете (%3); "
                                           "их значения не скопировались бы, поэтому копирование отменено")
                                .arg(StudentRecord::tableName, source, unknown.join(QStringLiteral(", "))));
    m_keyColumn = m_storage->keyColumn();
    if (m_keyColumn < 0 || m_fieldOf[std::size_t(m_keyColumn)] != 0)
        throw DatabaseError(QStringLiteral("В таблице «%1» базы данных «%2» нет ключевого столбца «%3»")
                                .arg(StudentRecord::tableName, source, StudentRecord::keyField));
}

}  // namespace

int copyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 2)
        return 2;
    const QString &source = arguments[0];
    const QString &destination = arguments[1];
    try {
        RegisterSource students(source);
        const QString from = QStringLiteral("«%1»").arg(source);
        // A destination made beforehand (anketa-db create) is filled when it is still empty.
        const bool made = hasStudentTable(destination);
        if (Schema::engineOf(destination) == Schema::Engine::Server)
            copyTableToServer(destination, students.storedRows(), from, students.usedKeys(), !made);
        else if (made)
            fillEmptyDatabase(destination, students.students(), from, students.usedKeys());
        else
            createFilledDatabase(destination, students.students(), from, students.usedKeys());
        out << QStringLiteral("Скопировано записей: %1, из «%2» в «%3»")
                   .arg(QString::number(students.rowsRead()), source, destination)
            << Qt::endl;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
