// libFuzzer target for reading the acts of destruction a register keeps: no input may crash the
// reader, and whatever it accepts must write back to the same act.
#include "records/journal/ErasureAct.h"
#include "records/UserFacingError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const ErasureAct act = actFromJson(input);
        if (actFromJson(actToJson(act)) != act)
            std::abort();
    } catch (const DatabaseError &) {
    }
    return 0;
}
