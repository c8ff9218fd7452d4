// The channel's frame reader and sealed-frame opener on arbitrary bytes from
// the network, cut into arbitrary chunks.
#include "link/channel.h"
#include "link/crypto.h"
#include "link/error.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    // The first byte picks the chunk size, as the network would.
    const qsizetype chunk = qsizetype(data[0]) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QByteArray key(32, 'k');

    FrameReader reader;
    quint64 received = 0;
    qsizetype at = 0;
    try {
        while (at < stream.size()) {
            const qsizetype n = std::min({chunk, reader.room(), stream.size() - at});
            std::memcpy(reader.space(), stream.constData() + at, size_t(n));
            at += n;
            reader.advance(n);
            if (auto payload = reader.take()) {
                if (payload->isEmpty() || payload->size() > LinkChannel::maxReceived) std::abort();
                try {
                    openSealed(key, received, *payload);
                    ++received;
                } catch (const LinkError &) {
                    // Refused as the channel refuses it; the next frame still comes.
                }
            }
        }
    } catch (const LinkError &) {
        // A refused length ends the stream.
    }

    // What we seal, we open, under the counter it carries.
    const QByteArray message = stream.left(4096);
    const QByteArray sealed = Crypto::seal(key, LinkChannel::nonce(7), message);
    if (openSealed(key, 7, sealed) != message) std::abort();
    return 0;
}
