// libFuzzer target for the frames a Jet-reading child sends its parent: no input may crash the
// reader, and a table it accepts must survive being sent again. The first byte splits the input
// into chunks of its size, as a pipe might; the rest goes after a valid header, so that the fuzzer
// reaches the rows.
#include "tools/JetTableFrames.h"

#include <cstdlib>

namespace {

void readBack(QByteArrayView bytes, qsizetype chunk)
{
    namespace Frames = JetTableFrames;
    try {
        Frames::Reader reader(1 << 20);
        for (qsizetype at = 0; at < bytes.size(); at += chunk)
            reader.feed(bytes.sliced(at, std::min(chunk, bytes.size() - at)));
        if (!reader.finished() || reader.failure())
            return;
        const TextTable table = reader.takeTable();
        QByteArray again = Frames::header(table.columns, table.binaryColumns, 0);
        for (const TextTable::Row &row : table.rows)
            again += Frames::row(row);
        again += Frames::end(table.rows.size());
        Frames::Reader second(1 << 20);
        second.feed(again);
        const TextTable copy = second.takeTable();
        if (copy.columns != table.columns || copy.binaryColumns != table.binaryColumns || copy.rows != table.rows)
            std::abort();
    } catch (const Frames::MalformedError &) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0];
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    readBack(input, chunk);
    const QByteArray withHeader = JetTableFrames::header({QStringLiteral("a"), QStringLiteral("b")}, {}, 1) + input.toByteArray();
    readBack(withHeader, chunk);
    return 0;
}
