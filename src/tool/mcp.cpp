/*
 * Answers JSON-RPC requests read one per line from standard input, writing each reply as one line
 * to standard output. mcpServer reads with a LineReader and awaits Server::handle for each line. A
 * line that does not parse is tried again with the numbers in its id written as 0, and the reply
 * echoes the id from the line's own text, so an id beyond a double's range comes back as written.
 * Requests without a string method, or with a missing or null id, get no reply. tools/call is
 * checked against the static catalogue from buildTools and forwarded through m_call, whose text
 * becomes the result content.
 */
#include "tool/mcp.h"

#include "link/applink.h"
#include "link/error.h"
#include "tool/lines.h"
#include "tool/output.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unistd.h>

namespace Mcp {

namespace {

// Deeper nesting than any real request holds; serialising it again (as an
// echoed id or forwarded arguments) would recurse once per level.
constexpr int maxDepth = 512;

// Counts brackets outside strings and stops at the first level beyond 512. For example, 513
// opening brackets in a row return true before the parser sees them. A bracket inside a string,
// even after an escaped quote, does not count.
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

// JSON's four white space characters.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index just past the string that starts at i (at its opening quote).
qsizetype skipString(const QByteArray &text, qsizetype i)
{
    // A backslash skips the byte after it, so an escaped quote does not end the string; an
    // unterminated string runs to the end of the text.
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i + 1;
    }
    return text.size();
}

// Index just past the value that starts at i.
qsizetype skipValue(const QByteArray &text, qsizetype i)
{
    // Objects and arrays end where their depth returns to zero, with strings skipped whole; an
    // unbalanced one runs to the end of the text. Any other value ends at white space, a comma or
    // a closing bracket.
    if (i >= text.size()) return i;
    if (text[i] == '"') return skipString(text, i);
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return i;
    }
    while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
}

// The text of a value with the white space between its tokens left out.
std::string compactText(const QByteArray &text, qsizetype from, qsizetype to)
{
    // Strings are copied with their inner spaces kept, and other white space is dropped: [ 1, "a
    // b" ] becomes [1,"a b"].
    std::string out;
    while (from < to) {
        if (text[from] == '"') {
            const qsizetype end = std::min(skipString(text, from), to);
            out.append(text.constData() + from, size_t(end - from));
            from = end;
        } else {
            if (!isSpace(text[from])) out.push_back(text[from]);
            ++from;
        }
    }
    return out;
}

// Where the values of the top-level member key of a JSON object text lie,
// [from, to) for each time the key appears. Bounded by the text whatever it
// holds; only meaningful for a text that is (nearly) valid JSON.
QList<std::pair<qsizetype, qsizetype>> memberValues(const QByteArray &line, std::string_view key)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    qsizetype i = line.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    auto skipSpace = [&] {
        while (i < line.size() && isSpace(line[i])) ++i;
    };
    skipSpace();
    if (i >= line.size() || line[i] != '{') return found;
    ++i;
    // Walks key, colon, value and comma in turn and returns what it has found at the first token
    // that does not fit. Nested objects are passed over whole by skipValue, so only top-level keys
    // can match.
    for (;;) {
        skipSpace();
        if (i >= line.size() || line[i] != '"') return found;
        const qsizetype keyStart = i;
        i = skipString(line, i);
        const QByteArray keyText = line.mid(keyStart, i - keyStart);
        // The raw bytes between the quotes are compared first, which covers a key written without
        // escapes.
        bool matches = keyText.size() >= 2 && std::string_view(keyText.constData() + 1, size_t(keyText.size() - 2)) == key;
        if (!matches && keyText.contains('\\')) {
            // Written with escapes ("\u0069d"): compare what it stands for.
            const Json decoded = Json::parse(keyText.cbegin(), keyText.cend(), nullptr, false);
            matches = decoded.is_string() && decoded.get_ref<const std::string &>() == key;
        }
        skipSpace();
        if (i >= line.size() || line[i] != ':') return found;
        ++i;
        skipSpace();
        const qsizetype valueStart = i;
        i = skipValue(line, i);
        // Every occurrence is kept; each caller decides which ones it uses.
        if (matches) found.append({valueStart, i});
        skipSpace();
        if (i >= line.size() || line[i] != ',') return found;
        ++i;
    }
}

// The JSON text of the top-level member key of a line that parsed as an
// object, token for token as it came (the parser turns a large integer into
// a double, "-0" into 0 and "1E2" into 100.0); the last one when the key
// repeats, as the parser keeps the last. Empty when there is none.
std::string memberText(const QByteArray &line, std::string_view key)
{
    // For example, {"id": 1E2} gives "1E2", while the parsed value would print as 100.0.
    const auto values = memberValues(line, key);
    return values.isEmpty() ? std::string() : compactText(line, values.last().first, values.last().second);
}

// Whether a token is a number as JSON writes one:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t)
{
    // "-0.5e+3" passes. "01" fails because the '1' is left after the leading zero, so i stops
    // short of the end. "1." and "1e" fail because no digits follow.
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') ++i;
    else if (!digits()) return false;
    // The comma expression steps over the point before the fraction's digits are required.
    if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// The line with every well-formed number in the member key's values written as 0. The
// parser refuses numbers beyond a double's range; in the id that is no reason
// to ignore a request, as the id is echoed from its text.
QByteArray numbersAsZero(const QByteArray &line, std::string_view key)
{
    // A line without the member is returned unchanged, so the second parse fails just as the first
    // one did.
    const auto values = memberValues(line, key);
    if (values.isEmpty()) return line;
    QByteArray out;
    qsizetype copied = 0;
    // The text between the member's values is copied as it is; only the values themselves are
    // rewritten.
    for (const auto &[from, to] : values) {
        out.append(line.constData() + copied, from - copied);
        for (qsizetype i = from; i < to;) {
            const char c = line[i];
            if (c == '"') {
                const qsizetype end = std::min(skipString(line, i), to);
                out.append(line.constData() + i, end - i);
                i = end;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                const qsizetype start = i;
                // Takes the whole run of number characters. For example, an id of 1e400 becomes 0,
                // so the line parses, and the reply still echoes 1e400 from the original line.
                while (i < to && (line[i] == '-' || line[i] == '+' || line[i] == '.' || line[i] == 'e' || line[i] == 'E'
                                  || (line[i] >= '0' && line[i] <= '9')))
                    ++i;
                // Only a well-formed number stands in for its value: a broken
                // one ("1e", "01") keeps the line unreadable, as it must not
                // be echoed into a reply.
                const std::string_view token(line.constData() + start, size_t(i - start));
                if (isJsonNumber(token)) out.append('0');
                else out.append(token.data(), qsizetype(token.size()));
            } else {
                // Brackets, commas, white space and literals such as true are copied byte by byte.
                out.append(c);
                ++i;
            }
        }
        copied = to;
    }
    out.append(line.constData() + copied, line.size() - copied);
    return out;
}

// One catalogue entry, whose input schema is always an object; "required" is written only when it
// is given.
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

// Built once, by tools(), and reused for tools/list and for the name check in tools/call.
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
    // Echoes the client's protocolVersion when it is a string, and uses defaultProtocolVersion
    // otherwise.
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

// One response line, with the request's id as its JSON text; none when it
// cannot be serialised.
std::optional<QByteArray> reply(const std::string &id, std::optional<Json> result, std::optional<RpcError> error)
{
    // Written by hand, so that the id goes in as its own text and is never parsed or reformatted.
    std::string text = R"({"jsonrpc":"2.0","id":)" + id;
    try {
        if (error) {
            Json e = Json::object();
            e["code"] = error->code;
            e["message"] = error->message;
            text += R"(,"error":)" + e.dump();
        } else {
            text += R"(,"result":)" + (result ? result->dump() : std::string("{}"));
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
    text += "}\n";
    return QByteArray::fromStdString(text);
}

bool inCatalogue(const std::string &name)
{
    // A linear scan over the catalogue's names.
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
    // The depth is checked before parsing, so over-deep nesting never reaches the parser.
    if (nestedTooDeep(line)) return std::nullopt;
    // The parse does not throw; an array, a scalar or broken text all end as nullopt.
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
        // A reply that starts with refusalPrefix is marked as an error, as is any exception, whose
        // text comes from describe.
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
    // The second try rewrites only numbers in the id, so any other broken part still leaves the
    // line unanswered.
    if (!request) request = parseObject(numbersAsZero(line, "id"));
    if (!request) co_return std::nullopt;
    const auto method = request->find("method");
    if (method == request->end() || !method->is_string()) co_return std::nullopt;
    const auto idAt = request->find("id");
    // Notifications, meaning no id or a null one, are never answered, even for unknown methods.
    if (idAt == request->end() || idAt->is_null()) co_return std::nullopt;
    // Echoed as written: a number may be more than a double holds.
    std::string id = memberText(line, "id");
    // When the line's text gives nothing, the parsed id's own text is used instead.
    if (id.empty()) id = idAt->dump();
    const auto paramsAt = request->find("params");
    // Missing or non-object params count as an empty object.
    const Json params = paramsAt != request->end() && paramsAt->is_object() ? *paramsAt : Json::object();
    const std::string &name = method->get_ref<const std::string &>();

    if (name == "initialize") co_return reply(id, initializeResult(params), std::nullopt);
    if (name == "ping") co_return reply(id, Json::object(), std::nullopt);
    if (name == "tools/list") co_return reply(id, listResult("tools", tools()), std::nullopt);
    if (name == "resources/list") co_return reply(id, listResult("resources", Json::array()), std::nullopt);
    if (name == "prompts/list") co_return reply(id, listResult("prompts", Json::array()), std::nullopt);
    if (name == "tools/call") {
        const auto toolAt = params.find("name");
        // A missing or non-string name becomes empty, which no entry has, so it is answered with
        // -32602.
        const std::string tool = toolAt != params.end() && toolAt->is_string() ? toolAt->get<std::string>() : std::string();
        if (!inCatalogue(tool))
            co_return reply(id, std::nullopt, RpcError{-32602, "unknown tool " + tool});
        const auto argsAt = params.find("arguments");
        Json arguments = argsAt != params.end() && argsAt->is_object() ? *argsAt : Json::object();
        Json result = co_await callTool(QString::fromStdString(tool), std::move(arguments));
        co_return reply(id, std::move(result), std::nullopt);
    }
    // Any other method is answered with -32601.
    co_return reply(id, std::nullopt, RpcError{-32601, "method not found: " + name});
}

QCoro::Task<int> mcpServer()
{
    AppLink link;
    // The link lives on this coroutine's frame for the whole loop, which is why the lambda may
    // capture it by reference.
    Server server([&link](QString method, Json params) { return link.call(std::move(method), std::move(params)); });
    LineReader input(STDIN_FILENO);
    for (;;) {
        // Requests are handled one at a time: the next line is asked for only after the reply has
        // been written.
        LineReader::Item item = co_await input.next();
        if (item.kind == LineReader::Item::End) break;
        if (item.kind == LineReader::Item::Failed) {
            log(QStringLiteral("stdin closed: ") + item.error);
            break;
        }
        if (std::optional<QByteArray> out = co_await server.handle(std::move(item.line)))
            writeAll(STDOUT_FILENO, *out);
    }
    // Returns 0 both at the end of input and after a read failure.
    co_return 0;
}

} // namespace Mcp
