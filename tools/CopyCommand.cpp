#include "tools/Commands.h"

#include "records/Connection.h"
#include "records/TableStorage.h"
#include "records/UserFacingError.h"
#include "tools/FilledDatabase.h"

#include <QUuid>

namespace {

// Every student of the register at `source`, with its key. A column this program does not know
// would be lost on the way, so a table holding one is refused.
std::vector<StudentRow> readStudents(const QString &source)
{
    Connection connection(QStringLiteral("copy-") + QUuid::createUuid().toString());
    connection.open(source);
    const StoredTable table = connection.tableStorage(StudentRecord::tableName)->readAll();

    std::vector<int> fieldOf;  // per stored column: its index among the student fields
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

    std::vector<StudentRow> rows(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (int c = 0; c < int(table.columns.size()); ++c) {
            const int field = fieldOf[std::size_t(c)];
            if (field == 0)
                rows[r].key = table.rows[r].value(c)->toLongLong();
            else
                rows[r].values[std::size_t(field - 1)] = table.rows[r].value(c);
        }
    }
    return rows;
}

}  // namespace

int copyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 2)
        return 2;
    const QString &source = arguments[0];
    const QString &destination = arguments[1];
    try {
        const std::vector<StudentRow> rows = readStudents(source);
        // A destination made beforehand (anketa-db create) is filled when it is still empty.
        if (hasStudentTable(destination))
            fillEmptyDatabase(destination, rows, QStringLiteral("«%1»").arg(source));
        else
            createFilledDatabase(destination, rows, QStringLiteral("«%1»").arg(source));
        out << QStringLiteral("Скопировано записей: %1, из «%2» в «%3»").arg(QString::number(rows.size()), source, destination)
            << Qt::endl;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
