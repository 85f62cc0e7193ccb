/*
 * Gathers cells into rows that grow on demand, charging each value against running totals of text
 * and held places before it is stored. Merged areas are only noted as they come, since the value
 * of their top-left cell may not be known yet. take() then fills them through set(), so the copies
 * count against the same limits, and hands the rows over. A breach of any limit throws SheetError.
 */
#include "exports/SheetTable.h"

void checkCellLength(qsizetype characters)
{
    if (characters > SheetLimits::cellCharacters)
        throw SheetError(QStringLiteral("В ячейке таблицы больше %1 знаков: такую таблицу программа не загружает")
                             .arg(QString::number(SheetLimits::cellCharacters)));
}

void SheetBuilder::checkPlace(qint64 row, qint64 column) const
{
    // Negatives must be refused here, because set() and take() cast the numbers to std::size_t
    // without another look.
    if (row < 0 || column < 0)
        throw SheetError(QStringLiteral("Таблица повреждена: у ячейки неверный адрес"));
    if (column >= SheetLimits::columns)
        throw SheetError(QStringLiteral("В таблице больше %1 столбцов: такую таблицу программа не загружает")
                             .arg(QString::number(SheetLimits::columns)));
    if (row >= SheetLimits::rows)
        throw SheetError(QStringLiteral("В таблице больше %1 строк: такую таблицу программа не загружает")
                             .arg(QString::number(SheetLimits::rows)));
}

void SheetBuilder::countText(qint64 characters)
{
    m_text += characters;
    if (m_text > SheetLimits::textCharacters)
        throw SheetError(QStringLiteral("В таблице больше %1 млн знаков текста: такую таблицу программа не загружает")
                             .arg(QString::number(SheetLimits::textCharacters >> 20)));
}

void SheetBuilder::set(qint64 row, qint64 column, std::optional<QString> value)
{
    // A cell without a value is dropped before its address is checked, so a blank cell far outside
    // the limits is no error, and it does not clear a value set earlier.
    if (!value)
        return;
    checkPlace(row, column);
    checkCellLength(value->size());
    // The extra 1 gives even an empty text a cost. A replaced value is not given back: setting
    // "abc" twice at one place counts 8.
    countText(value->size() + 1);
    if (std::size_t(row) >= m_rows.size())
        m_rows.resize(std::size_t(row) + 1);
    SheetRow &cells = m_rows[std::size_t(row)];
    if (std::size_t(column) >= cells.size()) {
        // Only the row's growth is charged, gaps included: a row of 3 places given a value in
        // column 9 adds 9 + 1 - 3 = 7. The check precedes the resize, so a refused width is not
        // allocated.
        m_cells += column + 1 - qint64(cells.size());
        if (m_cells > SheetLimits::cells)
            throw SheetError(QStringLiteral("В таблице больше %1 млн ячеек: такую таблицу программа не загружает")
                                 .arg(QString::number(SheetLimits::cells >> 20)));
        cells.resize(std::size_t(column) + 1);
    }
    cells[std::size_t(column)] = std::move(value);
}

void SheetBuilder::merge(qint64 firstRow, qint64 firstColumn, qint64 lastRow, qint64 lastColumn)
{
    if (lastRow < firstRow || lastColumn < firstColumn)
        throw SheetError(QStringLiteral("Таблица повреждена: неверная область объединённых ячеек"));
    checkPlace(firstRow, firstColumn);
    // A merge reaching past the limits is cut to them: only its cells within count.
    m_merges.push_back({firstRow, firstColumn, std::min<qint64>(lastRow, SheetLimits::rows - 1),
                        std::min<qint64>(lastColumn, SheetLimits::columns - 1)});
}

std::vector<SheetRow> SheetBuilder::take()
{
    for (const Merge &merge : m_merges) {
        if (std::size_t(merge.firstRow) >= m_rows.size())
            continue;
        const SheetRow &first = m_rows[std::size_t(merge.firstRow)];
        // Without a top-left value there is nothing to spread, and the area's other cells keep
        // what they hold.
        if (std::size_t(merge.firstColumn) >= first.size() || !first[std::size_t(merge.firstColumn)])
            continue;
        // This has to be a copy: set() may grow m_rows or this very row, which would leave a
        // reference dangling.
        const QString value = *first[std::size_t(merge.firstColumn)];
        for (qint64 row = merge.firstRow; row <= merge.lastRow; ++row)
            for (qint64 column = merge.firstColumn; column <= merge.lastColumn; ++column)
                if (row != merge.firstRow || column != merge.firstColumn)
                    set(row, column, value);
    }
    m_merges.clear();
    // The running totals are not reset, so one builder serves one sheet.
    return std::move(m_rows);
}
