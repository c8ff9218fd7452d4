// The handshake's plain step-2 answer and its step-4 answer, as any device on
// the local network may send them: a nonce comes out only when it is exactly
// sixteen bytes, and every refusal is a LinkError.
#include "link/error.h"
#include "link/handshake.h"
#include "link/wire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (serverNonce(bytes).size() != LinkWire::nonceSize) std::abort();
    } catch (const LinkError &) {
    }
    try {
        const Json answer = helloAnswer(bytes);
        if (!answer.is_object()) std::abort();
        // What the pairing reads from it must not trip anything either.
        JsonText::text(answer, "pairID");
        if (auto key = JsonText::text(answer, "key")) JsonText::base64(*key);
        JsonText::text(answer, "device");
    } catch (const LinkError &) {
    }
    return 0;
}
