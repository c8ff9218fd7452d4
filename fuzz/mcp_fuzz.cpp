// The MCP server's line handler on arbitrary input lines from an AI program:
// every reply is one compact JSON-RPC object and exactly one line feed.
#include "tool/mcp.h"

#include <cstdint>
#include <cstdlib>

namespace {

QCoro::Task<QString> answer(QString method, Json)
{
    co_return QStringLiteral("ทำไม่ได้: ") + method;
}

QCoro::Task<void> serve(Mcp::Server &server, QByteArray line, std::optional<QByteArray> &reply, bool &done)
{
    reply = co_await server.handle(std::move(line));
    done = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Mcp::Server server(answer);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : input.split('\n')) {
        std::optional<QByteArray> reply;
        bool done = false;
        serve(server, line, reply, done);
        // The phone call above never waits, so the reply is there at once.
        if (!done) std::abort();
        if (!reply) continue;
        if (!reply->endsWith('\n') || reply->count('\n') != 1) std::abort();
        const auto object = Mcp::parseObject(reply->chopped(1));
        if (!object || object->value("jsonrpc", "") != "2.0" || !object->contains("id")) std::abort();
        if (object->contains("result") == object->contains("error")) std::abort();
    }
    return 0;
}
