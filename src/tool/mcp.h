#pragma once

#include "link/json_text.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The MCP server: newline-delimited JSON-RPC 2.0 on standard input and output,
// with a fixed catalogue of tools that each forward to the paired phone app.
namespace Mcp {

// The eight tools, in catalogue order; built once.
const Json &tools();

inline constexpr char defaultProtocolVersion[] = "2024-11-05";

// One phone call: (method, params) → answer text; throws on a link failure.
using PhoneCall = std::function<QCoro::Task<QString>(QString method, Json params)>;

// Parses a line as a JSON object; none for anything else (not JSON, another
// kind of value, invalid UTF-8, nesting too deep to handle safely).
std::optional<Json> parseObject(const QByteArray &line);

// Serves requests one at a time.
class Server {
public:
    explicit Server(PhoneCall call) : m_call(std::move(call)) {}
    // The reply to one input line (compact JSON and one line feed), or none
    // when the line gets no reply.
    QCoro::Task<std::optional<QByteArray>> handle(QByteArray line);

private:
    QCoro::Task<Json> callTool(QString name, Json arguments);
    PhoneCall m_call;
};

// The server on standard input and output, with one AppLink for the life of
// the process. Returns the exit code (0) when the input ends or fails.
QCoro::Task<int> mcpServer();

} // namespace Mcp
