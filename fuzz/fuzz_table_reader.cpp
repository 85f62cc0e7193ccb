// libFuzzer target for the spreadsheet readers: no input may crash them or pass the sheet limits.
// The first byte picks the format; the rest is the file.
#include "exports/TableFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const ListExport::Format format = data[0] % 3 == 0 ? ListExport::Format::Xlsx
                                      : data[0] % 3 == 1 ? ListExport::Format::Ods
                                                         : ListExport::Format::Csv;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const SheetTable table = TableFile::read(input, format);
        if (table.rows.size() > std::size_t(SheetLimits::rows))
            std::abort();
        for (const SheetRow &row : table.rows)
            if (row.size() > std::size_t(SheetLimits::columns))
                std::abort();
    } catch (const SheetError &) {
    }
    return 0;
}
