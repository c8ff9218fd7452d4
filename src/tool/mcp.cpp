#include "tool/mcp.h"

#include "link/applink.h"
#include "link/error.h"
#include "tool/lines.h"
#include "tool/output.h"

#include <exception>
#include <unistd.h>

namespace Mcp {

namespace {

// Deeper nesting than any real request holds; serialising it again (as an
// echoed id or forwarded arguments) would recurse once per level.
constexpr int maxDepth = 512;

bool nestedTooDeep(const QByteArray &line)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : line) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json tool(const char *name, const char *description, Json properties = Json::object(),
          std::optional<Json> required = std::nullopt)
{
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    if (required) schema["required"] = std::move(*required);
    Json entry = Json::object();
    entry["name"] = name;
    entry["description"] = description;
    entry["inputSchema"] = std::move(schema);
    return entry;
}

Json property(const char *type, const char *description, std::optional<Json> items = std::nullopt)
{
    Json p = Json::object();
    p["type"] = type;
    if (items) p["items"] = std::move(*items);
    p["description"] = description;
    return p;
}

Json buildTools()
{
    Json list = Json::array();
    list.push_back(tool("get_edit_guide",
        "Quillora (Thai short-video editor on the user's iPhone/iPad): READ THIS FIRST. Returns the rules and "
        "the exact JSON format of edit ops this app accepts, and the catalog of looks, motions, sounds and "
        "effects. Call once per conversation before propose_edit_ops."));
    list.push_back(tool("list_projects",
        "Quillora: the projects in the app on the user's iPhone/iPad (name, length, last edited) and which one "
        "is open on the screen. Only the open one can be read or sent proposals."));
    {
        Json props = Json::object();
        props["project"] = property("string", "The number from list_projects, or the name.");
        list.push_back(tool("open_project",
            "Quillora: ask to open a project on the iPhone/iPad's screen. The user is asked on the device and "
            "must tap อนุญาต (60 s); the project open now is closed (its work is saved). Use the number from "
            "list_projects or the project's name.",
            std::move(props), Json::array({"project"})));
    }
    list.push_back(tool("get_project",
        "Quillora: the project open on the user's iPhone/iPad now (name, size, length, counts, pending "
        "proposals). Also the quickest check that the app is reachable."));
    list.push_back(tool("get_timeline",
        "Quillora: the open project's timeline as text written for an AI: shots numbered #1…, captions, titles "
        "and layers, sounds, settings, and what was cut out. Times are seconds. Read it again after the user "
        "accepts proposals: the numbers change."));
    list.push_back(tool("get_transcript",
        "Quillora: what is said in the open project, line by line with timeline seconds (the subtitle lines)."));
    {
        Json item = Json::object();
        item["type"] = "object";
        Json props = Json::object();
        props["ops"] = property("array", "Edit ops, as in get_edit_guide (the \"ops\" list).", item);
        props["changes_cut"] = property("boolean", "true when the request is about the cut itself.");
        list.push_back(tool("propose_edit_ops",
            "Quillora: send edits to the open project. Each op becomes a proposal (ข้อเสนอ) in the app; NOTHING "
            "changes until the user accepts it on the iPhone/iPad, and you cannot accept for them. ops follow "
            "get_edit_guide's format. Set changes_cut=true only when the user asked to change the cut itself "
            "(remove, move, add, trim shots or bring speech back); otherwise such ops are dropped. Returns which "
            "ops became proposals and which were refused, with the reason.",
            std::move(props), Json::array({"ops"})));
    }
    list.push_back(tool("list_proposals", "Quillora: the proposals still waiting for the user's tap in the app."));
    return list;
}

Json initializeResult(const Json &params)
{
    Json result = Json::object();
    const auto version = params.find("protocolVersion");
    result["protocolVersion"] = version != params.end() && version->is_string() ? *version : Json(defaultProtocolVersion);
    Json capabilities = Json::object();
    capabilities["tools"] = Json::object();
    result["capabilities"] = std::move(capabilities);
    Json info = Json::object();
    info["name"] = "quillora-ios";
    info["version"] = "1.0";
    result["serverInfo"] = std::move(info);
    result["instructions"] =
        "Quillora on the user's iPhone/iPad. get_project tells which project is open on the screen "
        "(list_projects / open_project when none is, or another is wanted). Then get_edit_guide once, "
        "get_timeline, and send edits with propose_edit_ops. Every edit is a proposal the user accepts in the app.";
    return result;
}

Json listResult(const char *key, Json list)
{
    Json result = Json::object();
    result[key] = std::move(list);
    return result;
}

struct RpcError {
    int code;
    std::string message;
};

// One response line; none when it cannot be serialised.
std::optional<QByteArray> reply(const Json &id, std::optional<Json> result, std::optional<RpcError> error)
{
    Json response = Json::object();
    response["jsonrpc"] = "2.0";
    response["id"] = id;
    if (error) {
        Json e = Json::object();
        e["code"] = error->code;
        e["message"] = error->message;
        response["error"] = std::move(e);
    } else {
        response["result"] = result ? std::move(*result) : Json::object();
    }
    try {
        std::string text = response.dump();
        text.push_back('\n');
        return QByteArray::fromStdString(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool inCatalogue(const std::string &name)
{
    for (const Json &t : tools())
        if (t["name"].get_ref<const std::string &>() == name) return true;
    return false;
}

} // namespace

const Json &tools()
{
    static const Json list = buildTools();
    return list;
}

std::optional<Json> parseObject(const QByteArray &line)
{
    if (nestedTooDeep(line)) return std::nullopt;
    Json value = Json::parse(line.cbegin(), line.cend(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

QCoro::Task<Json> Server::callTool(QString name, Json arguments)
{
    QString text;
    bool isError = true;
    try {
        text = co_await m_call(name, std::move(arguments));
        isError = text.startsWith(refusalPrefix);
    } catch (...) {
        text = describe(std::current_exception());
        isError = true;
    }
    Json content = Json::object();
    content["type"] = "text";
    content["text"] = JsonText::utf8(text);
    Json result = Json::object();
    result["content"] = Json::array({std::move(content)});
    result["isError"] = isError;
    co_return result;
}

QCoro::Task<std::optional<QByteArray>> Server::handle(QByteArray line)
{
    std::optional<Json> request = parseObject(line);
    if (!request) co_return std::nullopt;
    const auto method = request->find("method");
    if (method == request->end() || !method->is_string()) co_return std::nullopt;
    const auto idAt = request->find("id");
    if (idAt == request->end() || idAt->is_null()) co_return std::nullopt;
    const Json id = *idAt;
    const auto paramsAt = request->find("params");
    const Json params = paramsAt != request->end() && paramsAt->is_object() ? *paramsAt : Json::object();
    const std::string &name = method->get_ref<const std::string &>();

    if (name == "initialize") co_return reply(id, initializeResult(params), std::nullopt);
    if (name == "ping") co_return reply(id, Json::object(), std::nullopt);
    if (name == "tools/list") co_return reply(id, listResult("tools", tools()), std::nullopt);
    if (name == "resources/list") co_return reply(id, listResult("resources", Json::array()), std::nullopt);
    if (name == "prompts/list") co_return reply(id, listResult("prompts", Json::array()), std::nullopt);
    if (name == "tools/call") {
        const auto toolAt = params.find("name");
        const std::string tool = toolAt != params.end() && toolAt->is_string() ? toolAt->get<std::string>() : std::string();
        if (!inCatalogue(tool))
            co_return reply(id, std::nullopt, RpcError{-32602, "unknown tool " + tool});
        const auto argsAt = params.find("arguments");
        Json arguments = argsAt != params.end() && argsAt->is_object() ? *argsAt : Json::object();
        Json result = co_await callTool(QString::fromStdString(tool), std::move(arguments));
        co_return reply(id, std::move(result), std::nullopt);
    }
    co_return reply(id, std::nullopt, RpcError{-32601, "method not found: " + name});
}

QCoro::Task<int> mcpServer()
{
    AppLink link;
    Server server([&link](QString method, Json params) { return link.call(std::move(method), std::move(params)); });
    LineReader input(STDIN_FILENO);
    for (;;) {
        LineReader::Item item = co_await input.next();
        if (item.kind == LineReader::Item::End) break;
        if (item.kind == LineReader::Item::Failed) {
            log(QStringLiteral("stdin closed: ") + item.error);
            break;
        }
        if (std::optional<QByteArray> out = co_await server.handle(std::move(item.line)))
            writeAll(STDOUT_FILENO, *out);
    }
    co_return 0;
}

} // namespace Mcp
