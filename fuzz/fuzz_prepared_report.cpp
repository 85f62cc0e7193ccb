// libFuzzer target for reading prepared-report files: no input may crash the reader, and whatever
// it accepts must write back to the same pages. Each input is read twice: as a whole file, and as
// the pages' data inside a valid header and checksum, so that the fuzzer reaches the page reader.
#include "report/PreparedReportFile.h"
#include "report/ReportError.h"

#include <cstdlib>

namespace {

void readBack(const QByteArray &bytes)
{
    try {
        const QList<PreparedPage> pages = PreparedReportFile::decode(bytes);
        if (PreparedReportFile::decode(PreparedReportFile::encode(pages)) != pages)
            std::abort();
    } catch (const ReportError &) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    readBack(input);
    readBack(PreparedReportFile::seal(input));
    return 0;
}
