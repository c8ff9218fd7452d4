// The pairing-file reader on arbitrary file contents: whatever it accepts
// survives being written and read again unchanged.
#include "link/store.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto pairs = Store::decode(bytes);
    if (!pairs) return 0;
    const auto again = Store::decode(Store::encode(*pairs));
    if (!again || again->size() != pairs->size()) std::abort();
    for (qsizetype i = 0; i < pairs->size(); ++i) {
        const SavedPair &a = pairs->at(i), &b = again->at(i);
        if (a.id != b.id || a.key != b.key || a.device != b.device) std::abort();
    }
    return 0;
}
