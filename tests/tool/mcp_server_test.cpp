// The MCP server: which lines are answered and how, the tool catalogue, and
// the forwarding of tool calls to the phone. First in-process with a fake
// phone, then through the built executable on real pipes.

#include "link/applink.h"
#include "link/error.h"
#include "link/posix_io.h"
#include "support/testing.h"
#include "tool/mcp.h"
#include "tool_process.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testing_support::run;
using tool_test::runTool;

namespace {

// One forwarded call as the fake phone saw it: the tool's method name and the arguments sent.
struct PhoneCall {
    QString method;
    Json params;
};

// Stands in for the phone: records every call and answers from a script.
struct FakePhone {
    // Appended in the order the server makes calls. The tests check it is empty when nothing may
    // reach the phone.
    QList<PhoneCall> calls;
    // Tests swap this for a function that returns set text or throws. A throw surfaces through the
    // call's task.
    std::function<QString()> answer = [] { return QStringLiteral("ok"); };

    // The lambda captures this, so the FakePhone must outlive every server built from it. It never
    // suspends, so each task is ready as soon as it is created.
    Mcp::PhoneCall caller()
    {
        return [this](QString method, Json params) -> QCoro::Task<QString> {
            calls.append({method, params});
            co_return answer();
        };
    }
};

// Gives nullopt when the server stays silent. Otherwise it checks the framing, then parses.
std::optional<Json> replyOf(Mcp::Server &server, const QByteArray &line)
{
    std::optional<QByteArray> out = run(server.handle(line));
    if (!out) return std::nullopt;
    // One compact line: nothing after the single line feed, none inside.
    EXPECT_TRUE(out->endsWith('\n')) << out->constData();
    // Ending with a line feed and holding exactly one means the only line feed is the last byte.
    EXPECT_EQ(out->count('\n'), 1) << out->constData();
    // Parses without exceptions: bad text gives a discarded value, whose dump then fails the
    // compact check.
    const Json parsed = Json::parse(out->constData(), nullptr, false);
    // Writing the parsed value back must give the very same bytes, so the reply has no spaces or
    // line breaks inside.
    EXPECT_EQ(QByteArray::fromStdString(parsed.dump()) + '\n', *out) << "not compact";
    return parsed;
}

// Always id 5. params is spliced in as raw text, so callers pass well-formed JSON for it.
QByteArray toolCall(const QByteArray &params) { return R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":)" + params + "}"; }

} // namespace

// Lines that must never be answered, whatever they hold.
TEST(McpServer, LinesWithoutReply)
{
    // Each kind of line that stays unanswered: non-objects, notifications (no id or a null id), a
    // missing or non-string method, two objects on one line, a truncated object, invalid UTF-8,
    // and 100000-deep nesting, bare or inside a member.
    const QByteArray cases[] = {
        "",
        "   ",
        "not json",
        "[1,2,3]",
        "\"initialize\"",
        "42",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"ping"})",
        R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1})",
        R"({"jsonrpc":"2.0","id":1,"method":7})",
        R"({"jsonrpc":"2.0","id":1,"method":null})",
        R"({"jsonrpc":"2.0","id":1,"method":"ping"}{"jsonrpc":"2.0","id":2,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1,"method":"ping"} {"jsonrpc":"2.0","id":2,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1,"method":"ping")",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffing\"}",       // invalid UTF-8
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xc3\x28\",\"method\":\"ping\"}",  // invalid UTF-8 in the id
        QByteArray(100000, '[') + QByteArray(100000, ']'),
        "{\"id\":1,\"method\":\"ping\",\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
    };
    FakePhone phone;
    Mcp::Server server(phone.caller());
    for (const QByteArray &line : cases)
        EXPECT_FALSE(run(server.handle(line)).has_value()) << line.left(120).constData();
    // A silent line must not reach the phone either.
    EXPECT_TRUE(phone.calls.isEmpty());
}

// The id comes back exactly as it was sent.
TEST(McpServer, IdsEchoedUnchanged)
{
    // Each id must come back byte for byte. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, and "1.50", "-0" and "1E2" would lose their spelling if written back from a number.
    const QByteArray ids[] = {
        "0", "7", "-3", "\"abc\"", "\"\"", "\"7\"", "9007199254740993", "18446744073709551615",
        "-9223372036854775808", "1.5", "2.0", "1e-07", "true", "false", "\"กข\"", "[1,\"a\"]", "{\"k\":1}",
        // Integers no double or 64-bit integer holds.
        "123456789012345678901234567890", "18446744073709551616", "-9223372036854775809",
        "-123456789012345678901234567890", "1" + QByteArray(400, '0'),
        // Numbers a parser would write another way.
        "-0", "1E2", "1e+2", "1.50", "0.1000000000000000055511151231257827", "1e400", "-1E-400", "2.5e-3",
        // Strings with escapes.
        R"("a\u0041\n")", R"("\/\"\\\b\f\r\t")", R"("\u0e01\ud83d\ude00")", R"("ก\u0e02")",
        // Numbers inside a structured id.
        "[123456789012345678901234567890,-0,1e400]", R"({"n":1.50,"s":"x\u0041"})",
    };
    FakePhone phone;
    Mcp::Server server(phone.caller());
    // A result and an error reply.
    const std::pair<QByteArray, QByteArray> methods[] = {
        {"ping", R"("result":{})"},
        {"no/such/method", R"("error":{"code":-32601,"message":"method not found: no/such/method"})"},
    };
    for (const QByteArray &id : ids) {
        for (const auto &[method, rest] : methods) {
            // The id goes last in the line, so any text after it would show up in the echo.
            const QByteArray line = R"({"jsonrpc":"2.0","method":")" + method + R"(","id":)" + id + "}";
            std::optional<QByteArray> out = run(server.handle(line));
            ASSERT_TRUE(out) << line.constData();
            // The reply order is fixed: jsonrpc, then id, then result or error.
            EXPECT_EQ(*out, R"({"jsonrpc":"2.0","id":)" + id + "," + rest + "}\n");
        }
    }
    EXPECT_TRUE(phone.calls.isEmpty());
}

// Which id a line's reply carries, where the id sits oddly in the line.
TEST(McpServer, IdTakenFromTheLine)
{
    const struct {
        QByteArray line;
        // Otherwise the exact text the reply's id must carry.
        const char *id;  // nullptr: no reply
    } cases[] = {
        {R"({"id" : 7 , "method":"ping"})", "7"},
        {"\t{ \"method\" :\"ping\",\n\"id\"\r:\t123456789012345678901234567890 }\t", "123456789012345678901234567890"},
        {R"({"method":"ping","id":[ 1 , "a b" , { "k" : -0 } ]})", R"([1,"a b",{"k":-0}])"},
        {"\xEF\xBB\xBF{\"id\":5,\"method\":\"ping\"}", "5"},
        // A repeated key: the last one counts, for the reply as for the parse.
        {R"({"id":1,"method":"ping","id":2})", "2"},
        {R"({"id":1,"method":"ping","id":null})", nullptr},
        {R"({"id":null,"method":"ping","id":"x"})", R"("x")"},
        // The key itself written with escapes.
        {R"({"\u0069d":99999999999999999999,"method":"ping"})", "99999999999999999999"},
        {R"({"i\u0064":1,"id":2,"\u0069\u0064":3,"method":"ping"})", "3"},
        // Members that only look like an id.
        {R"({"params":{"id":1},"method":"ping","id":2})", "2"},
        {R"({"x":"\"id\":1","method":"ping","id":3})", "3"},
        {R"({"method":"ping","params":{"id":1}})", nullptr},
        {R"({"ID":1,"method":"ping"})", nullptr},
        {R"({"id ":1,"method":"ping"})", nullptr},
        // Out-of-range numbers outside the id still make the line unreadable.
        {R"({"id":1,"method":"ping","params":{"x":1e400}})", nullptr},
        {R"({"id":1e400,"method":"ping","params":{"x":1e400}})", nullptr},
        {R"({"id":1e400,"method":"ping")", nullptr},
        {R"([{"id":1e400,"method":"ping"}])", nullptr},
        // A broken number in the id is not JSON at all: echoing it would make
        // the reply unreadable too.
        {R"({"id":1e,"method":"ping"})", nullptr},
        {R"({"id":[1e400,1e],"method":"ping"})", nullptr},
        {R"({"id":01,"method":"ping"})", nullptr},
        {R"({"id":-,"method":"ping"})", nullptr},
        {R"({"id":1.,"method":"ping"})", nullptr},
        {R"({"id":1e400,"method":"ping","x":1e})", nullptr},
    };
    FakePhone phone;
    Mcp::Server server(phone.caller());
    // The same server serves every case, so replies do not depend on earlier lines.
    for (const auto &c : cases) {
        std::optional<QByteArray> out = run(server.handle(c.line));
        // Expected silence: a null or missing id, or a line that is unreadable as a whole.
        if (!c.id) {
            EXPECT_FALSE(out) << c.line.constData() << " -> " << (out ? out->constData() : "");
            continue;
        }
        ASSERT_TRUE(out) << c.line.constData();
        // The id is written compactly, e.g. "[ 1 , "a b" , { "k" : -0 } ]" becomes [1,"a
        // b",{"k":-0}]: whitespace goes, but numbers keep their digits.
        EXPECT_EQ(*out, QByteArray(R"({"jsonrpc":"2.0","id":)") + c.id + R"(,"result":{}})" + "\n") << c.line.constData();
    }
}

// The server needs nothing from the process: a phone that answers at once
// gives the reply without an event loop, as a fuzzing harness drives it.
TEST(McpServer, HandlesWithoutEventLoop)
{
    FakePhone phone;
    Mcp::Server server(phone.caller());
    // A tool call, a fixed method and a bad line each finish without the process running anything.
    for (const QByteArray &line : {QByteArray(R"({"id":1,"method":"tools/call","params":{"name":"get_project"}})"),
                                  QByteArray(R"({"id":2,"method":"initialize"})"), QByteArray("not json")}) {
        // Ready on return, since nothing in the chain suspends while the fake phone answers
        // synchronously.
        QCoro::Task<std::optional<QByteArray>> task = server.handle(line);
        ASSERT_TRUE(task.isReady()) << line.constData();
    }
    // Only the tools/call line reaches the phone.
    EXPECT_EQ(phone.calls.size(), 1);
}

TEST(McpServer, InitializeProtocolVersion)
{
    // A string protocolVersion is echoed as given, even an empty one. A missing version, a
    // non-string one or non-object params all give the server's fallback.
    struct Case {
        const char *params;
        const char *expected;
    } cases[] = {
        {R"(,"params":{"protocolVersion":"2025-11-25","capabilities":{}})", "2025-11-25"},
        {R"(,"params":{"protocolVersion":"anything at all"})", "anything at all"},
        {R"(,"params":{"protocolVersion":""})", ""},
        {"", "2024-11-05"},
        {R"(,"params":{})", "2024-11-05"},
        {R"(,"params":{"protocolVersion":20250618})", "2024-11-05"},
        {R"(,"params":{"protocolVersion":null})", "2024-11-05"},
        {R"(,"params":["2025-11-25"])", "2024-11-05"},
        {R"(,"params":"2025-11-25")", "2024-11-05"},
    };
    FakePhone phone;
    Mcp::Server server(phone.caller());
    for (const Case &c : cases) {
        // params is spliced after method; the empty case gives a line with no params member at
        // all.
        const QByteArray line = QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize")") + c.params + "}";
        std::optional<Json> reply = replyOf(server, line);
        ASSERT_TRUE(reply) << c.params;
        const Json &result = (*reply)["result"];
        EXPECT_EQ(result["protocolVersion"], c.expected) << c.params;
        EXPECT_EQ(result["capabilities"].dump(), R"({"tools":{}})");
        EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"quillora-ios","version":"1.0"})");
        EXPECT_TRUE(result["instructions"].get<std::string>().starts_with("Quillora on the user's iPhone/iPad. get_project"));
        // An initialize reply carries only a result.
        EXPECT_FALSE(reply->contains("error"));
    }
}

// Exact reply bytes of the fixed methods and the two protocol errors.
TEST(McpServer, FixedMethodsAndErrors)
{
    // Unknown methods give -32601 and unknown tool names give -32602, each with the name appended.
    // Both are case-sensitive. A missing or non-string tool name counts as the empty name.
    struct Case {
        const char *line;
        const char *reply;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {R"({"id":2,"method":"ping","params":[1]})", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})", R"({"jsonrpc":"2.0","id":3,"result":{"resources":[]}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"prompts/list","params":{}})", R"({"jsonrpc":"2.0","id":4,"result":{"prompts":[]}})"},
        {R"({"jsonrpc":"2.0","id":"t","method":"resources/templates/list"})",
         R"({"jsonrpc":"2.0","id":"t","error":{"code":-32601,"message":"method not found: resources/templates/list"}})"},
        {R"({"jsonrpc":"2.0","id":6,"method":""})", R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"method not found: "}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"Ping"})", R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"method not found: Ping"}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"delete_everything"}})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"unknown tool delete_everything"}})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":""}})",
         R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"unknown tool "}})"},
        {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":42}})",
         R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"unknown tool "}})"},
        {R"({"jsonrpc":"2.0","id":11,"method":"tools/call"})",
         R"({"jsonrpc":"2.0","id":11,"error":{"code":-32602,"message":"unknown tool "}})"},
        {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"Get_Project"}})",
         R"({"jsonrpc":"2.0","id":12,"error":{"code":-32602,"message":"unknown tool Get_Project"}})"},
    };
    FakePhone phone;
    Mcp::Server server(phone.caller());
    for (const Case &c : cases) {
        std::optional<QByteArray> out = run(server.handle(c.line));
        ASSERT_TRUE(out) << c.line;
        EXPECT_EQ(*out, QByteArray(c.reply) + "\n");
    }
    // Tool names are checked against the catalogue before any phone call.
    EXPECT_TRUE(phone.calls.isEmpty()) << "an unknown tool must not reach the phone";
}

TEST(McpServer, ToolCallForwardsNameAndArguments)
{
    // Arguments that are missing, null or not an object go out as {}. An object goes out as given.
    struct Case {
        QByteArray params;
        const char *method;
        const char *sent;
    } cases[] = {
        {R"({"name":"get_project"})", "get_project", "{}"},
        {R"({"name":"get_project","arguments":null})", "get_project", "{}"},
        {R"({"name":"get_timeline","arguments":[1,2]})", "get_timeline", "{}"},
        {R"({"name":"open_project","arguments":{"project":"2"}})", "open_project", R"({"project":"2"})"},
        // Arguments go out unchanged, unchecked against the schema, keys in order.
        {R"({"name":"propose_edit_ops","arguments":{"changes_cut":true,"ops":[{"op":"caption","text":"สวัสดี","at":1.25}],"extra":18446744073709551615}})",
         "propose_edit_ops", R"({"changes_cut":true,"ops":[{"op":"caption","text":"สวัสดี","at":1.25}],"extra":18446744073709551615})"},
        {R"({"name":"open_project","arguments":{}})", "open_project", "{}"},
    };
    for (const Case &c : cases) {
        // A fresh phone and server per case, so calls holds exactly this case's call.
        FakePhone phone;
        phone.answer = [] { return QStringLiteral("โปรเจกต์ \"ทริปเชียงใหม่\""); };
        Mcp::Server server(phone.caller());
        std::optional<Json> reply = replyOf(server, toolCall(c.params));
        ASSERT_TRUE(reply) << c.params.constData();
        ASSERT_EQ(phone.calls.size(), 1);
        EXPECT_EQ(phone.calls[0].method, QString::fromUtf8(c.method));
        EXPECT_EQ(phone.calls[0].params.dump(), c.sent);
        // The answer becomes one text item with isError false. Non-ASCII text stays raw, and only
        // the quotes are escaped.
        EXPECT_EQ((*reply)["result"].dump(), R"({"content":[{"type":"text","text":"โปรเจกต์ \"ทริปเชียงใหม่\""}],"isError":false})");
    }
}

// Answers, refusals and failures all come back as results, never as errors.
TEST(McpServer, ToolCallOutcomes)
{
    // Only refusalPrefix at the very start marks a refusal. From the expected text, the prefix
    // ends with its space. Thrown errors also give isError true, with their message as the text.
    struct Case {
        const char *name;
        std::function<QString()> answer;
        std::string text;
        bool isError;
    } cases[] = {
        {"answer", [] { return QStringLiteral("เปิดอยู่: ทริป"); }, "เปิดอยู่: ทริป", false},
        {"empty answer", [] { return QString(); }, "", false},
        {"refusal", [] { return refusalPrefix + QStringLiteral("ไม่มีโปรเจกต์เปิดอยู่"); }, "ทำไม่ได้: ไม่มีโปรเจกต์เปิดอยู่", true},
        {"prefix not at the start", [] { return QStringLiteral("ok ทำไม่ได้: x"); }, "ok ทำไม่ได้: x", false},
        {"prefix without its space", [] { return QStringLiteral("ทำไม่ได้:x"); }, "ทำไม่ได้:x", false},
        {"link failure", []() -> QString { throw LinkError(QStringLiteral("อีกฝั่งปิดการเชื่อม")); }, "อีกฝั่งปิดการเชื่อม", true},
        {"other failure", []() -> QString { throw std::runtime_error("disk on fire"); }, "disk on fire", true},
    };
    for (const Case &c : cases) {
        FakePhone phone;
        phone.answer = c.answer;
        Mcp::Server server(phone.caller());
        // Any catalogue name does here, because the fake phone answers every method alike.
        std::optional<Json> reply = replyOf(server, toolCall(R"({"name":"list_proposals"})"));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_FALSE(reply->contains("error")) << c.name;
        const Json &result = (*reply)["result"];
        ASSERT_EQ(result["content"].size(), 1u) << c.name;
        EXPECT_EQ(result["content"][0]["type"], "text") << c.name;
        EXPECT_EQ(result["content"][0]["text"], c.text) << c.name;
        EXPECT_EQ(result["isError"], c.isError) << c.name;
    }
}

TEST(McpServer, Catalogue)
{
    // Entries are in catalogue order, properties in schema order, and each required list in order.
    struct Expected {
        const char *name;
        std::vector<std::pair<const char *, const char *>> properties;  // name, type
        std::vector<const char *> required;
    } expected[] = {
        {"get_edit_guide", {}, {}},
        {"list_projects", {}, {}},
        {"open_project", {{"project", "string"}}, {"project"}},
        {"get_project", {}, {}},
        {"get_timeline", {}, {}},
        {"get_transcript", {}, {}},
        {"propose_edit_ops", {{"ops", "array"}, {"changes_cut", "boolean"}}, {"ops"}},
        {"list_proposals", {}, {}},
    };
    FakePhone phone;
    Mcp::Server server(phone.caller());
    std::optional<Json> reply = replyOf(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(reply);
    const Json &list = (*reply)["result"]["tools"];
    // The catalogue holds exactly these tools, no more.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        const Json &t = list[i];
        const Expected &e = expected[i];
        EXPECT_EQ(t["name"], e.name);
        std::vector<std::string> keys;
        for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
        // Every tool has exactly these three keys, in this order.
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"})) << e.name;
        EXPECT_TRUE(t["description"].get<std::string>().starts_with("Quillora")) << e.name;
        const Json &schema = t["inputSchema"];
        EXPECT_EQ(schema["type"], "object") << e.name;
        ASSERT_TRUE(schema["properties"].is_object()) << e.name;
        ASSERT_EQ(schema["properties"].size(), e.properties.size()) << e.name;
        size_t p = 0;
        for (auto it = schema["properties"].begin(); it != schema["properties"].end(); ++it, ++p) {
            EXPECT_EQ(it.key(), e.properties[p].first) << e.name;
            EXPECT_EQ((*it)["type"], e.properties[p].second) << e.name;
            EXPECT_TRUE((*it)["description"].is_string()) << e.name;
        }
        if (e.required.empty()) {
            // A tool with nothing required has no required key at all, not an empty list.
            EXPECT_FALSE(schema.contains("required")) << e.name;
        } else {
            ASSERT_TRUE(schema.contains("required")) << e.name;
            EXPECT_EQ(schema["required"].size(), e.required.size());
            for (size_t r = 0; r < e.required.size(); ++r) EXPECT_EQ(schema["required"][r], e.required[r]);
        }
    }
    // A few bytes that AI programs read literally, the two Thai words included.
    const std::string open = list[2]["description"];
    EXPECT_NE(open.find("must tap อนุญาต (60 s); the project open now is closed"), std::string::npos);
    const std::string propose = list[6]["description"];
    EXPECT_NE(propose.find("Each op becomes a proposal (ข้อเสนอ) in the app; NOTHING changes"), std::string::npos);
    EXPECT_EQ(list[6]["inputSchema"]["properties"].dump(),
              R"({"ops":{"type":"array","items":{"type":"object"},"description":"Edit ops, as in get_edit_guide (the \"ops\" list)."},)"
              R"("changes_cut":{"type":"boolean","description":"true when the request is about the cut itself."}})");
    EXPECT_NE(list[4]["description"].get<std::string>().find("shots numbered #1…, captions"), std::string::npos);
    EXPECT_EQ(list[7]["description"], "Quillora: the proposals still waiting for the user's tap in the app.");
}

// Through the executable: a session on real pipes with no pairing file.
TEST(McpProcess, SessionOverPipes)
{
    // An empty home with no pairing file, so every tool call fails with the not-paired text.
    testing_support::TempHome home;
    struct Step {
        QByteArray line;
        // Steps 0 and 8 are answered too, but their replies are parsed and checked below instead
        // of compared as bytes.
        const char *reply;  // nullptr: no reply
    } steps[] = {
        {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})", nullptr},
        {R"({"method":"notifications/initialized","jsonrpc":"2.0"})", nullptr},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", nullptr},
        {"garbage", nullptr},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"}{"jsonrpc":"2.0","id":2,"method":"ping"})", nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\xc0\"}", nullptr},
        {R"({"jsonrpc":"2.0","id":"text-id","method":"ping"})", R"({"jsonrpc":"2.0","id":"text-id","result":{}})"},
        {R"({"jsonrpc":"2.0","id":12345678901234567,"method":"ping"})", R"({"jsonrpc":"2.0","id":12345678901234567,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})", nullptr},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"nope","arguments":{}}})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"unknown tool nope"}})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_project"}})",
         R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":"คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>"}],"isError":true}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"logging/setLevel","params":{"level":"info"}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"method not found: logging/setLevel"}})"},
        // The last line needs no line feed.
        {R"({"jsonrpc":"2.0","id":8,"method":"ping"})", R"({"jsonrpc":"2.0","id":8,"result":{}})"},
    };
    QByteArray input;
    for (const Step &s : steps) input += s.line + "\n";
    // The last line is left without its line feed.
    input.chop(1);

    // Run once with no arguments and once with "mcp"; both must behave as the server.
    for (const QStringList &args : {QStringList{}, QStringList{"mcp"}}) {
        const tool_test::ToolRun r = runTool(args, input);
        ASSERT_TRUE(r.finished) << r.err.constData();
        EXPECT_EQ(r.exitCode, 0);
        const QList<QByteArray> lines = r.outLines();
        // Eight replies, one per step with a usable id: steps 0 and 6 to 12.
        ASSERT_EQ(lines.size(), 8) << r.out.constData();
        EXPECT_TRUE(r.out.endsWith('\n'));
        // initialize (id 0) first: its result is checked in-process; here its id and version.
        const Json init = Json::parse(lines[0].constData());
        EXPECT_EQ(init["id"], 0);
        EXPECT_EQ(init["result"]["protocolVersion"], "2025-11-25");
        // Replies come back in step order, so lines[1] answers step 6, lines[2] step 7, and so on.
        EXPECT_EQ(lines[1], steps[6].reply);
        EXPECT_EQ(lines[2], steps[7].reply);
        const Json list = Json::parse(lines[3].constData());
        EXPECT_EQ(list["id"], 4);
        EXPECT_EQ(list["result"]["tools"], Mcp::tools());
        EXPECT_EQ(lines[4], steps[9].reply);
        EXPECT_EQ(lines[5], steps[10].reply);
        EXPECT_EQ(lines[6], steps[11].reply);
        EXPECT_EQ(lines[7], steps[12].reply);
    }
}

TEST(McpProcess, EndsWithItsInput)
{
    testing_support::TempHome home;
    struct Case {
        const char *name;
        QByteArray input;
        QString stdinFile;
        const char *stderrHas;
    } cases[] = {
        {"empty input", "", {}, nullptr},
        {"only blank lines", "\n\n\n", {}, nullptr},
        {"unreadable input", "", QStringLiteral("/"), "stdin closed: "},
    };
    for (const Case &c : cases) {
        // A stdin file of "/" makes every read fail. The server must say so on stderr and still
        // end with 0 and no output.
        const tool_test::ToolRun r = runTool({}, c.input, 120000, c.stdinFile);
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_TRUE(r.out.isEmpty()) << c.name << ": " << r.out.constData();
        if (c.stderrHas) {
            EXPECT_TRUE(r.err.startsWith(c.stderrHas)) << c.name << ": " << r.err.constData();
        }
    }
}

// AI programs start the server on descriptors of every kind. A non-blocking
// input with nothing in it yet is not its end; lines that come late are
// answered, and the server ends (with 0) only at the end of the input.
TEST(McpProcess, NonBlockingInputArrivingLate)
{
    testing_support::TempHome home;
    tool_test::IgnoreSigpipe ignore;
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // Only the child's read end is non-blocking; the writer's end stays blocking.
    ASSERT_EQ(::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK), 0);
    // The descriptors become the child's stdin, stdout and stderr. The parent then closes its
    // copies of them.
    const pid_t pid = tool_test::spawnTool({}, {in[0], out[1], err[1]});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Checked after the closes, so the descriptors are closed even when the spawn fails.
    ASSERT_GT(pid, 0);
    // The lines come after the server has found its input empty.
    std::thread writer([fd = in[1]] {
        // Parts 300 ms apart: the second request is split over two writes, and the last part has
        // no line feed.
        for (const QByteArray &part : {QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"),
                                       QByteArray(R"({"jsonrpc":"2.0","id":2,)"), QByteArray(R"("method":"ping"})")}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            writeAll(fd, part);
        }
        ::close(fd);
    });
    // Returns once the child's stdout closes. The parent has closed its own copy, so this waits
    // for the server to end.
    const QByteArray replies = tool_test::readToEnd(out[0]);
    writer.join();
    // Read after the writer is done. EAGAIN on an empty input must leave stderr empty.
    const QByteArray diagnostics = tool_test::readToEnd(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    const std::optional<int> status = tool_test::waitTool(pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(replies, R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n" R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n");
    EXPECT_EQ(diagnostics, QByteArray());
}

// One non-blocking socket as both input and output (the flag is shared), and
// a client that reads the replies only after it has sent every request: the
// replies outgrow the socket's buffer, and each still arrives whole.
TEST(McpProcess, NonBlockingOutputThatFillsUp)
{
    testing_support::TempHome home;
    tool_test::IgnoreSigpipe ignore;
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The small send buffer on the child's side makes 60 catalogue replies overflow it many times.
    const int small = 4096;
    ASSERT_EQ(::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::fcntl(sv[1], F_SETFL, ::fcntl(sv[1], F_GETFL) | O_NONBLOCK), 0);
    // One socket as stdin and stdout: O_NONBLOCK sits on the shared open file, so writes can
    // return EAGAIN as well.
    const pid_t pid = tool_test::spawnTool({}, {sv[1], sv[1], STDERR_FILENO});
    ::close(sv[1]);
    ASSERT_GT(pid, 0);
    const int requests = 60;
    QByteArray input;
    for (int i = 0; i < requests; ++i)
        input += R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i) + R"(,"method":"tools/list"})" "\n";
    // All 60 requests go out before any reply is read.
    ASSERT_EQ(writeAll(sv[0], input), 0);
    // SHUT_WR lets the server see the end of its input after the last request.
    ASSERT_EQ(::shutdown(sv[0], SHUT_WR), 0);
    // Gives the server time to fill the buffer, so its writes meet a full socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the buffer fill
    const QByteArray replies = tool_test::readToEnd(sv[0]);
    ::close(sv[0]);
    const std::optional<int> status = tool_test::waitTool(pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    QList<QByteArray> lines = replies.split('\n');
    // The output ends with a line feed, so the last split piece is empty.
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_EQ(lines.size(), requests);
    for (int i = 0; i < requests; ++i) {
        const Json reply = Json::parse(lines[i].constData(), nullptr, false);
        ASSERT_TRUE(reply.is_object()) << i << ": " << lines[i].left(200).constData();
        EXPECT_EQ(reply["id"], i);
        EXPECT_EQ(reply["result"]["tools"], Mcp::tools()) << i;
    }
    // 20 * 4096 = 81920 bytes; the output exceeds the small buffer many times over.
    EXPECT_GT(replies.size(), 20 * small);
}

// A standard input the parent left closed reads as an empty one: the server
// ends at once and quietly, and never takes a descriptor it opened itself
// for its input.
TEST(McpProcess, ClosedStandardInput)
{
    testing_support::TempHome home;
    for (const QStringList &args : {QStringList{}, QStringList{"mcp"}}) {
        int out[2], err[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        // -1 as the child's stdin, which the comment above calls a standard input left closed.
        const pid_t pid = tool_test::spawnTool(args, {-1, out[1], err[1]});
        ::close(out[1]);
        ::close(err[1]);
        ASSERT_GT(pid, 0);
        // Waits are bounded, so a server that never ends fails the test instead of hanging it.
        const QByteArray replies = tool_test::readToEnd(out[0], 60000);
        const QByteArray diagnostics = tool_test::readToEnd(err[0], 60000);
        ::close(out[0]);
        ::close(err[0]);
        // nullopt here means the child was still running when the wait ran out.
        const std::optional<int> status = tool_test::waitTool(pid, 60000);
        ASSERT_TRUE(status) << "still running";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(replies, QByteArray());
        EXPECT_EQ(diagnostics, QByteArray());
    }
}
