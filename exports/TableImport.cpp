/*
 * Turns a sheet into rows of register fields and writes them. Plan takes the first row that holds
 * anything as headings, puts the cells below under the fields their columns stand for, refuses
 * rows that do not fit or lack a surname, and marks the others as new, as matching a register
 * record or as repeating an earlier row. write() picks rows by the chosen treatment of duplicates
 * and runs an INSERT or UPDATE for each inside one transaction. Both must get the same unchanged
 * `students`, since a Row keeps a record's place in it, not its key.
 */
#include "exports/TableImport.h"

#include "records/StudentRecord.h"
#include "records/TextMatching.h"
#include "records/dataset/StudentIdentity.h"
#include "records/dataset/TableDataSet.h"
#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"

#include <QHash>
#include <QSqlQuery>

namespace TableImport {

namespace {

// These four index FieldValues without a range check, so each name must be one that StudentRecord
// knows.
const int surnameField = StudentRecord::fieldIndex(u"ФамилияСТ");
const int firstNameField = StudentRecord::fieldIndex(u"ИмяСТ");
const int birthDateField = StudentRecord::fieldIndex(u"ДатаРождСТ");
const int groupField = StudentRecord::fieldIndex(u"Группа");

// Used both to fill the table of headings and to look one up; the two sides must be folded alike
// or nothing would match.
QString headingKey(const QString &text)
{
    return TextMatching::folded(QStringView(text).trimmed());
}

// No value, empty text and spaces alone all count as blank, both for a cell and for what the
// register holds.
bool blank(const std::optional<QString> &value)
{
    return !value || value->trimmed().isEmpty();
}

QString identityOf(const FieldValues &values)
{
    return StudentIdentity::of(values[std::size_t(surnameField)], values[std::size_t(firstNameField)],
                               values[std::size_t(birthDateField)]);
}

// A quote inside the name is not doubled, so pass only the fixed names of StudentRecord, as the
// callers here do; text from the sheet is bound as a parameter instead.
QString quoted(const QString &name)
{
    return u'"' + name + u'"';
}

}  // namespace

int fieldOfHeading(const QString &heading)
{
    // Built on the first call and kept. Field 0, the key, is left out, so no heading can bring
    // keys in. insert() replaces, so where two fields share a heading the later one has it.
    static const QHash<QString, int> fields = [] {
        QHash<QString, int> byHeading;
        for (int field = 1; field < int(StudentRecord::fields.size()); ++field) {
            byHeading.insert(headingKey(StudentRecord::fieldName(field)), field);
            byHeading.insert(headingKey(StudentRecord::caption(field)), field);
        }
        return byHeading;
    }();
    return fields.value(headingKey(heading), -1);
}

int Plan::headingRow(const SheetTable &sheet)
{
    for (int row = 0; row < int(sheet.rows.size()); ++row)
        for (const std::optional<QString> &cell : sheet.rows[std::size_t(row)])
            if (cell && !cell->trimmed().isEmpty())
                return row;
    return -1;
}

std::vector<QString> Plan::headings(const SheetTable &sheet)
{
    // A heading cell without a value becomes an empty text rather than being dropped, so an index
    // here stays the column's number.
    std::vector<QString> found;
    const int row = headingRow(sheet);
    if (row >= 0)
        for (const std::optional<QString> &cell : sheet.rows[std::size_t(row)])
            found.push_back(cell.value_or(QString()));
    return found;
}

std::vector<int> Plan::matchedColumns(const SheetTable &sheet)
{
    std::vector<int> fields;
    for (const QString &heading : headings(sheet)) {
        // Headings that name fields 5, 7 and 5 give 5, 7 and -1. An unknown heading is -1 already
        // and stays so, however often it comes.
        const int field = fieldOfHeading(heading);
        // A second column of the same field is not taken in unless the clerk says so.
        fields.push_back(std::find(fields.begin(), fields.end(), field) == fields.end() ? field : -1);
    }
    return fields;
}

Plan::Plan(const SheetTable &sheet, const std::vector<int> &columnFields, const TableDataSet &students, const QString &group)
{
    const std::vector<QString> columnHeadings = headings(sheet);
    const int first = headingRow(sheet);
    if (first < 0)
        return;
    QHash<QString, int> registerPlaces;  // identity: the first record that has it
    const std::vector<QString> identities = StudentIdentity::identities(students);
    // Walking backwards leaves the lowest place in the hash: for records 3 and 8 of one identity,
    // 8 goes in first and 3 replaces it. Records with an empty identity are left out and so match
    // no row.
    for (int place = int(identities.size()) - 1; place >= 0; --place)
        if (!identities[std::size_t(place)].isEmpty())
            registerPlaces.insert(identities[std::size_t(place)], place);
    QHash<QString, int> fileRows;  // identity: the first row of the file that has it

    for (int index = first + 1; index < int(sheet.rows.size()); ++index) {
        const SheetRow &cells = sheet.rows[std::size_t(index)];
        Row row;
        row.row = index + 1;
        bool any = false;
        // Notes a refusal under the sheet's heading, or the field's caption where the heading is
        // empty or missing. It may be called several times for one row, so there can be more
        // refusals than refused rows.
        const auto refuse = [&](int column, const QString &reason) {
            const int field = columnFields[std::size_t(column)];
            m_refusals.push_back({row.row,
                                  column < int(columnHeadings.size()) && !columnHeadings[std::size_t(column)].isEmpty()
                                      ? columnHeadings[std::size_t(column)]
                                      : StudentRecord::caption(field),
                                  reason});
            row.refused = true;
        };
        // A row can be shorter or longer than the heading row: absent cells leave their fields
        // without a value, and cells past `columnFields` are ignored.
        for (int column = 0; column < int(cells.size()) && column < int(columnFields.size()); ++column) {
            const int field = columnFields[std::size_t(column)];
            // Zero is passed over along with -1: it is the key, which a sheet must not set.
            if (field <= 0 || !cells[std::size_t(column)])
                continue;
            const QString &value = *cells[std::size_t(column)];
            any = any || !value.trimmed().isEmpty();
            // If two columns are set to one field, the later cell that has a value replaces the
            // earlier, even with an empty text.
            row.values[std::size_t(field)] = value;
            // The data set numbers its fields in its own way, so the field is looked up by name
            // first. A size of 0 or less sets no limit, and a value of exactly `size` characters
            // passes.
            const int size = students.declaredSize(students.fieldIndex(StudentRecord::fieldName(field)));
            if (size > 0 && value.size() > size)
                refuse(column, QStringLiteral("значение длиннее %1 знаков, которые вмещает поле (%2)")
                                   .arg(QString::number(size), QString::number(value.size())));
        }
        // Leaving before the surname check keeps blank lines between students from being reported
        // as lacking a surname.
        if (!any)
            continue;
        if (blank(row.values[std::size_t(surnameField)])) {
            // The surname's column may not be taken in at all; then there is no column to give to
            // refuse(), and the field's caption stands in for the heading.
            const auto column = std::find(columnFields.begin(), columnFields.end(), surnameField);
            if (column == columnFields.end()) {
                m_refusals.push_back({row.row, StudentRecord::caption(surnameField), QStringLiteral("фамилия пуста")});
                row.refused = true;
            } else {
                refuse(int(column - columnFields.begin()), QStringLiteral("фамилия пуста"));
            }
        }
        if (blank(row.values[std::size_t(groupField)]) && !group.isEmpty())
            row.values[std::size_t(groupField)] = group;
        // A refused row takes no part in matching, so a later row like it is not called its
        // duplicate. The register is asked first, so a row has at most one of the two marks, and
        // fileRows holds only rows counted as new. That is why earlierRow points at a row that is
        // itself neither refused nor a duplicate.
        if (!row.refused) {
            const QString identity = identityOf(row.values);
            if (const auto place = registerPlaces.constFind(identity); place != registerPlaces.constEnd())
                row.registerPlace = *place;
            else if (const auto earlier = fileRows.constFind(identity); earlier != fileRows.constEnd())
                row.earlierRow = *earlier;
            else
                fileRows.insert(identity, row.row);
        }
        m_rows.push_back(std::move(row));
    }
}

int Plan::newCount() const
{
    // Refused rows carry neither mark, so the three counts and the number of refused rows add up
    // to rows().size().
    return int(std::count_if(m_rows.begin(), m_rows.end(),
                             [](const Row &row) { return !row.refused && !row.registerPlace && row.earlierRow == 0; }));
}

int Plan::registerDuplicateCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.registerPlace.has_value(); }));
}

int Plan::fileDuplicateCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.earlierRow != 0; }));
}

Written write(const Connection &connection, const TableDataSet &students, const Plan &plan, Duplicates duplicates,
              bool leaveOutRefused, const QString &source)
{
    if (!plan.refusals().empty() && !leaveOutRefused)
        throw DatabaseError(QStringLiteral("В таблице «%1» есть строки, которые не могут быть загружены (%2): ничего не записано")
                                .arg(source, QString::number(plan.refusals().size())));
    // Filling a duplicate of another row of the file fills what that row brings first.
    std::vector<Row> rows = plan.rows();
    // Row numbers are the sheet's and have gaps where blank rows were passed over, so a number has
    // to be mapped to its place in the vector.
    QHash<int, std::size_t> byRow;
    for (std::size_t i = 0; i < rows.size(); ++i)
        byRow.insert(rows[i].row, i);
    Written written;
    // These point into `rows`, which must not grow or be reordered from here on.
    std::vector<Row *> toWrite;
    for (Row &row : rows) {
        const bool duplicate = row.registerPlace || row.earlierRow != 0;
        if (row.refused || (duplicate && duplicates == Duplicates::Skip)) {
            ++written.skipped;
            continue;
        }
        // If row 7 repeats row 3, its values go into the fields that row 3 leaves blank, and row 3
        // alone is written. A further repeat in row 9 finds those fields taken and fills only what
        // is still blank. Nothing is written until this loop ends, so the earlier row is complete
        // by then; the repeat counts as skipped.
        if (row.earlierRow != 0 && duplicates == Duplicates::Fill) {
            Row &earlier = rows[byRow.value(row.earlierRow)];
            for (std::size_t field = 1; field < row.values.size(); ++field)
                if (blank(earlier.values[field]) && !blank(row.values[field]))
                    earlier.values[field] = row.values[field];
            ++written.skipped;
            continue;
        }
        toWrite.push_back(&row);
    }

    const QSqlDatabase db = connection.database();
    const Schema::Engine engine = connection.serverHandle() ? Schema::Engine::Server : Schema::Engine::File;
    const int keyField = students.fieldIndex(StudentRecord::keyField);
    inTransaction(db, [&] {
        for (const Row *row : toWrite) {
            const QString note = QStringLiteral("из таблицы «%1», строка %2").arg(source, QString::number(row->row));
            QStringList columns, marks;
            QVariantList parameters;
            QString sql;
            const bool fill = row->registerPlace && duplicates == Duplicates::Fill;
            if (fill) {
                // Only fields the record leaves empty, and only while they still are.
                QStringList conditions;
                QVariantList originals;
                for (std::size_t field = 1; field < row->values.size(); ++field) {
                    const QString name = StudentRecord::fieldName(int(field));
                    const int column = students.fieldIndex(name);
                    if (column < 0 || blank(row->values[field]))
                        continue;
                    // This is the value read into the data set earlier, not the database's present
                    // one; the conditions gathered below make the database compare the two.
                    const std::optional<QString> held = students.tableValue(*row->registerPlace, column);
                    if (!blank(held))
                        continue;
                    columns << quoted(name) + QStringLiteral(" = ?");
                    parameters << textToBind(row->values[field]);
                    // In SQL "= NULL" is never true, so a missing value needs IS NULL, while an
                    // empty text or spaces are compared with exactly what was read.
                    conditions << (held ? quoted(name) + QStringLiteral(" = ?") : quoted(name) + QStringLiteral(" IS NULL"));
                    if (held)
                        originals << *held;
                }
                // With nothing to fill there is no statement and no note for the journal.
                if (columns.isEmpty()) {
                    ++written.skipped;
                    continue;
                }
                // The parameters must follow the order of the question marks: new values, key,
                // then originals. Filling one field that was NULL and one that was empty binds two
                // values, the key and one original, four in all.
                parameters << students.tableValue(*row->registerPlace, keyField).value_or(QString()).toLongLong();
                parameters << originals;
                sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4 RETURNING %3")
                          .arg(quoted(StudentRecord::tableName), columns.join(u','), quoted(StudentRecord::keyField),
                               conditions.join(QStringLiteral(" AND ")));
            } else {
                for (std::size_t field = 1; field < row->values.size(); ++field) {
                    // A field without a value is left out of the INSERT, so the column's default
                    // applies; an empty text is passed on.
                    if (!row->values[field] || students.fieldIndex(StudentRecord::fieldName(int(field))) < 0)
                        continue;
                    columns << quoted(StudentRecord::fieldName(int(field)));
                    marks << QStringLiteral("?");
                    parameters << textToBind(row->values[field]);
                }
                sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                          .arg(quoted(StudentRecord::tableName), columns.join(u','), marks.join(u','), quoted(StudentRecord::keyField));
            }
            // Paired with noteLastEntry() after the statement: both get the same engine and note,
            // and both belong around this one statement, inside the transaction.
            JournalSchema::noteNextEntry(db, engine, note);
            const auto statement = [&] {
                QSqlQuery done = executedQuery(db, sql, parameters);
                // RETURNING gives a row only for a record that was written. None means that the
                // UPDATE's conditions matched nothing: the record is gone, or a field is no longer
                // as it was read.
                if (!done.next())
                    throw DatabaseError(QStringLiteral("Студента строки %1 таблицы «%2» другая программа изменила, пока шла загрузка: "
                                                       "ничего не записано; загрузите таблицу снова")
                                            .arg(QString::number(row->row), source));
                if (!fill)
                    written.addedKeys.push_back(done.value(0).toLongLong());
                // Replacing the query lets go of its open result before the connection is used
                // again, so the new key has to be taken out above.
                done = QSqlQuery();
                JournalSchema::noteLastEntry(db, engine, note);
            };
            // On a server the statement runs directly. For a file it is handed to
            // writeAsThisAccount(), together with a way to run SQL of its own with text values on
            // the same connection.
            if (engine == Schema::Engine::Server)
                statement();
            else
                JournalSchema::writeAsThisAccount(
                    [&](const QString &naming, const QStringList &values) {
                        executedQuery(db, naming, QVariantList(values.begin(), values.end()));
                    },
                    statement);
            ++(fill ? written.filled : written.added);
        }
    });
    return written;
}

}  // namespace TableImport
