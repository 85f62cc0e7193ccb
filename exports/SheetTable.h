#pragma once

#include "records/UserFacingError.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One sheet of a spreadsheet file as text: its rows in the sheet's order (row 0 is the sheet's
// row 1), each cell its shown text, empty text, or no value. Trailing cells without a value are
// not kept.
using SheetRow = std::vector<std::optional<QString>>;

struct SheetTable {
    QStringList sheets;  // every sheet's name, in the workbook's order; one unnamed for CSV
    int sheet = 0;       // the one read
    std::vector<SheetRow> rows;
};

// A file from outside is someone else's work: what a reader takes in is bounded, so that a zip
// bomb or a sheet of a million columns is refused within seconds and in bounded memory.
namespace SheetLimits {
inline constexpr qint64 fileBytes = 64 << 20;       // the file itself
inline constexpr qint64 unpackedBytes = 256 << 20;  // each part of a workbook once unpacked
inline constexpr int columns = 1024;
inline constexpr int rows = 100000;
inline constexpr int cellCharacters = 32767;         // what a spreadsheet program lets a cell hold
inline constexpr qint64 textCharacters = 64 << 20;  // every cell and shared string together
inline constexpr qint64 cells = 4 << 20;            // places held, value or not, up to each row's last value
}  // namespace SheetLimits

// A spreadsheet file that cannot be read, or is refused as beyond the limits; says why in Russian.
class SheetError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "ESheetError"; }
};

// Collects a sheet's cells within SheetLimits, throwing SheetError beyond them.
class SheetBuilder {
public:
    // A value at (row, column), both from 0; a later one at the same place replaces it.
    void set(qint64 row, qint64 column, std::optional<QString> value);
    // Gives the cells of a merged area the value of its top-left cell, as the reader sees it.
    void merge(qint64 firstRow, qint64 firstColumn, qint64 lastRow, qint64 lastColumn);
    // Counts text taken in apart from the cells (a workbook's shared strings) against the limit.
    void countText(qint64 characters);
    std::vector<SheetRow> take();

private:
    void checkPlace(qint64 row, qint64 column) const;
    std::vector<SheetRow> m_rows;
    qint64 m_text = 0;
    qint64 m_cells = 0;
    struct Merge {
        qint64 firstRow, firstColumn, lastRow, lastColumn;
    };
    std::vector<Merge> m_merges;
};

// Throws SheetError when a cell's text grows past SheetLimits::cellCharacters; the readers call it
// while they gather a cell's text, so that a 100 MB cell stops at its first 32 K.
void checkCellLength(qsizetype characters);
