#include "tools/Commands.h"

#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"
#include "tools/FilledDatabase.h"

#include <QUuid>

namespace {

// The students of a register as read, each column's place among the student fields, and the
// highest key the register ever gave (a deleted student's among them).
struct RegisterContents {
    StoredTable table;
    std::vector<int> fieldOf;
    qint64 usedKeys = 0;

    // The rows as students, each made as it is handed out, so that the register is held once.
    StudentRows students() const
    {
        return [this](const WriteStudentRow &write) {
            StudentRow student;
            for (const PackedRow &row : table.rows) {
                for (int c = 0; c < int(table.columns.size()); ++c) {
                    const int field = fieldOf[std::size_t(c)];
                    if (field == 0)
                        student.key = row.value(c)->toLongLong();
                    else
                        student.values[std::size_t(field - 1)] = row.value(c);
                }
                write(student);
            }
        };
    }
};

// Every student of the register at `source`, with its key. A column this program does not know
// would be lost on the way, so a table holding one is refused.
RegisterContents readStudents(const QString &source)
{
    Connection connection(QStringLiteral("copy-") + QUuid::createUuid().toString());
    connection.openRegister(source);
    RegisterContents contents{connection.tableStorage(StudentRecord::tableName)->readAll(), {}, highestKeyGiven(connection)};
    const StoredTable &table = contents.table;
    std::vector<int> &fieldOf = contents.fieldOf;
    QStringList unknown;
    for (const StoredColumn &column : table.columns) {
        const int field = StudentRecord::fieldIndex(column.name);
        if (field < 0)
            unknown << column.name;
        fieldOf.push_back(field);
    }
    if (!unknown.isEmpty())
        throw DatabaseError(QStringLiteral("В таблице «%1» базы данных «%2» есть столбцы, которых нет в анкете (%3); "
                                           "их значения не скопировались бы, поэтому копирование отменено")
                                .arg(StudentRecord::tableName, source, unknown.join(QStringLiteral(", "))));
    if (table.keyColumn < 0 || fieldOf[std::size_t(table.keyColumn)] != 0)
        throw DatabaseError(QStringLiteral("В таблице «%1» базы данных «%2» нет ключевого столбца «%3»")
                                .arg(StudentRecord::tableName, source, StudentRecord::keyField));
    return contents;
}

}  // namespace

int copyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 2)
        return 2;
    const QString &source = arguments[0];
    const QString &destination = arguments[1];
    try {
        const RegisterContents students = readStudents(source);
        const QString from = QStringLiteral("«%1»").arg(source);
        // A destination made beforehand (anketa-db create) is filled when it is still empty.
        const bool made = hasStudentTable(destination);
        if (Schema::engineOf(destination) == Schema::Engine::Server)
            copyTableToServer(destination, students.table, from, students.usedKeys, !made);
        else if (made)
            fillEmptyDatabase(destination, students.students(), from, students.usedKeys);
        else
            createFilledDatabase(destination, students.students(), from, students.usedKeys);
        out << QStringLiteral("Скопировано записей: %1, из «%2» в «%3»")
                   .arg(QString::number(students.table.rows.size()), source, destination)
            << Qt::endl;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
