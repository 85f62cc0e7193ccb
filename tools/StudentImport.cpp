/*
 * Turns a table read from another program into student rows in three passes: source columns are
 * matched to fields by exact name, each row is given a key, then the values are copied across. The
 * passes share one warnings list, which fills in that order, and an index from field to source
 * column that must be complete before the later passes read it. Text lengths are checked last,
 * because those warnings name records by their final keys. A key too high to leave room for new
 * ones ends the import with ImportError.
 */
#include "tools/StudentImport.h"

#include "records/StudentRecord.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Counts the key as well as the value fields.
constexpr int fieldCount = int(StudentRecord::fields.size());
// The key has its own member in a row, so loops over the other fields start at 1 and a field's
// value sits at index field - 1.
constexpr int keyField = 0;

QString guillemets(const QString &name)
{
    return QStringLiteral("«%1»").arg(name);
}

// Up to `limit` items, then how many more there are, so that a warning stays readable.
QString listed(const QStringList &items, int limit = 10)
{
    QString text = items.mid(0, limit).join(QStringLiteral(", "));
    // With 12 items and a limit of 10, ten are shown and the text ends in "и ещё 2".
    if (items.size() > limit)
        text += QStringLiteral(" и ещё %1").arg(items.size() - limit);
    return text;
}

QStringList foreignColumnWarnings(const TextTable &source, const std::array<int, fieldCount> &columnOf)
{
    QStringList warnings;
    QStringList foreign;
    for (const QString &column : source.columns) {
        if (StudentRecord::fieldIndex(column) >= 0)
            continue;
        // The second lookup ignores case only to give a hint: a column that differs from a field
        // in case is still left out, but the warning tells the user the exact name to give it.
        const int alike = StudentRecord::fieldIndex(column, Qt::CaseInsensitive);
        foreign << (alike < 0 ? guillemets(column)
                              : QStringLiteral("%1 (поле называется %2)")
                                    .arg(guillemets(column), guillemets(StudentRecord::fieldName(alike))));
    }
    if (!foreign.isEmpty())
        warnings << QStringLiteral("Столбцы, которых нет среди полей анкеты, не перенесены: %1.").arg(foreign.join(QStringLiteral(", ")));
    // These columns are absent from `columns`, so the loop above cannot have reported them.
    if (!source.binaryColumns.isEmpty()) {
        QStringList binary;
        for (const QString &column : source.binaryColumns)
            binary << guillemets(column);
        warnings << QStringLiteral("Столбцы с двоичными данными не перенесены: %1.").arg(binary.join(QStringLiteral(", ")));
    }
    QStringList missing;
    // Starts past the key, whose absence has a different effect and gets its own warning below.
    for (int field = 1; field < fieldCount; ++field) {
        if (columnOf[size_t(field)] < 0)
            missing << guillemets(StudentRecord::fieldName(field));
    }
    if (!missing.isEmpty())
        warnings << QStringLiteral("В источнике нет полей %1; они останутся без значения.").arg(listed(missing));
    if (columnOf[keyField] < 0)
        warnings << QStringLiteral("В источнике нет столбца «Код»: записям даны коды по порядку, начиная с 1.");
    return warnings;
}

// Keeps every usable "Код" and gives the other rows new keys above the highest kept one.
std::vector<qint64> resolveKeys(const TextTable &source, int keyColumn, QStringList &warnings)
{
    // An empty entry marks a row that needs a new key; `problem` holds the reason under the same
    // index.
    std::vector<std::optional<qint64>> kept(size_t(source.rows.size()));
    std::vector<QString> problem(kept.size());
    QSet<qint64> used;
    qint64 highest = 0;
    size_t highestRow = 0;
    // Without a key column the loop is skipped: every row stays keyless, no reasons are recorded,
    // and numbering starts at 1.
    for (size_t r = 0; keyColumn >= 0 && r < kept.size(); ++r) {
        const std::optional<QString> &text = source.rows[qsizetype(r)][keyColumn];
        bool integer = false;
        const qint64 key = text ? text->toLongLong(&integer) : 0;
        if (!text || text->isEmpty()) {
            problem[r] = QStringLiteral("без кода");
        } else if (!integer) {
            // A number too large for 64 bits fails the conversion too and ends up here.
            problem[r] = QStringLiteral("код «%1» не целое число").arg(*text);
        } else if (used.contains(key)) {
            // The first row with a key keeps it; later ones are renumbered.
            problem[r] = QStringLiteral("код %1 повторяется").arg(key);
        } else {
            kept[r] = key;
            used.insert(key);
            // Because `highest` starts at 0, zero and negative keys are kept but new keys still
            // begin at 1 or above.
            if (key > highest) {
                highest = key;
                highestRow = r;
            }
        }
    }
    // New keys, those given here and those the program gives later, go above the highest kept one.
    const auto keyless = qint64(std::count(kept.begin(), kept.end(), std::nullopt));
    // Leaves room for every keyless row and one key more: with two such rows the limit is the
    // maximum minus 3, so the new keys reach at most the maximum minus 1. The check comes before
    // numbering, so the increments below cannot overflow.
    const qint64 largestAllowed = std::numeric_limits<qint64>::max() - 1 - keyless;
    if (highest > largestAllowed)
        throw ImportError(QStringLiteral("Код %1 в записи %2 слишком велик: выше него не остаётся кодов для новых записей. "
                                         "Коды в источнике должны быть не больше %3; исправьте этот код в исходной "
                                         "базе данных и повторите импорт.")
                              .arg(QString::number(highest), QString::number(highestRow + 1), QString::number(largestAllowed)));
    std::vector<qint64> keys(kept.size());
    QStringList given;
    for (size_t r = 0; r < kept.size(); ++r) {
        // Source keys 5, none, 5, 9 become 5, 10, 11, 9: counting starts from the highest key of
        // the whole table, so a new key cannot clash with one kept further down.
        keys[r] = kept[r] ? *kept[r] : ++highest;
        if (!problem[r].isEmpty())
            given << QStringLiteral("запись %1 (%2) → %3").arg(QString::number(r + 1), problem[r], QString::number(keys[r]));
    }
    if (!given.isEmpty())
        warnings << QStringLiteral("Записям без годного кода даны новые коды: %1.").arg(listed(given));
    return keys;
}

// Values longer than the declared size are kept whole (the database does not cut them), so the
// user should know where the program's own editing would not have let them be.
QStringList longTextWarnings(const std::vector<StudentRow> &rows)
{
    QStringList warnings;
    for (int field = 1; field < fieldCount; ++field) {
        const int size = StudentRecord::fields[size_t(field)].declaredSize;
        QStringList keys;
        qsizetype longest = 0;
        for (const StudentRow &row : rows) {
            const std::optional<QString> &value = row.values[size_t(field - 1)];
            // Text of exactly the declared size is not reported.
            if (value && value->size() > size) {
                keys << QString::number(*row.key);
                longest = std::max(longest, value->size());
            }
        }
        if (!keys.isEmpty())
            warnings << QStringLiteral("Поле «%1»: текст длиннее %2 знаков в записях с кодами %3 (самый длинный — %4 знаков); "
                                       "он сохранён полностью.")
                            .arg(StudentRecord::fieldName(field), QString::number(size), listed(keys), QString::number(longest));
    }
    return warnings;
}

}  // namespace

StudentImport mapOntoStudentFields(const TextTable &source)
{
    StudentImport result;
    std::array<int, fieldCount> columnOf;
    // -1 stands for a field the source has no column for.
    columnOf.fill(-1);
    for (int c = 0; c < source.columns.size(); ++c) {
        const int field = StudentRecord::fieldIndex(source.columns[c]);
        if (field >= 0) {
            columnOf[size_t(field)] = c;
            result.copiedColumns << source.columns[c];
        }
    }
    result.warnings = foreignColumnWarnings(source, columnOf);

    const std::vector<qint64> keys = resolveKeys(source, columnOf[keyField], result.warnings);
    result.rows.resize(keys.size());
    for (size_t r = 0; r < keys.size(); ++r) {
        StudentRow &row = result.rows[r];
        row.key = keys[r];
        for (int field = 1; field < fieldCount; ++field) {
            // A field without a source column is skipped and keeps no value. Rows hold their
            // values in column order, so the column's index serves for the row too.
            if (columnOf[size_t(field)] >= 0)
                row.values[size_t(field - 1)] = source.rows[qsizetype(r)][columnOf[size_t(field)]];
        }
    }
    result.warnings << longTextWarnings(result.rows);
    return result;
}
