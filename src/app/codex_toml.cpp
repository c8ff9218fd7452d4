#include "codex_toml.h"

#include "mcp_entry.h"

#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view serversKey = "mcp_servers";
constexpr std::string_view entryKey = McpEntry::name;

const QString notTable = QStringLiteral("mcp_servers ในไฟล์ไม่ใช่ตาราง");
const QString entryNotTable = QStringLiteral("quillora-ios ในไฟล์ไม่ใช่ตาราง");
const QString inlineServers = QStringLiteral("mcp_servers เขียนเป็นตารางในบรรทัดเดียว ({…}) จึงแก้ให้อย่างปลอดภัยไม่ได้");
const QString checkFailed = QStringLiteral("ไฟล์ที่แก้แล้วอ่านกลับไม่ตรงกับที่ตั้งใจ จึงไม่ได้เขียน");

struct Parsed {
    std::optional<toml::table> root;
    QString where;  // when it is not TOML: the parser's line and column
};

Parsed parse(const QByteArray &text)
{
    try {
        return {toml::parse(std::string_view(text.constData(), size_t(text.size()))), {}};
    } catch (const toml::parse_error &e) {
        const toml::source_position at = e.source().begin;
        if (!at) return {std::nullopt, {}};
        return {std::nullopt, QStringLiteral(" บรรทัด %1 คอลัมน์ %2").arg(at.line).arg(at.column)};
    }
}

// [[name]] sections: an array whose elements are tables of their own headers,
// unlike an array value that holds inline tables.
bool isArrayOfTables(const toml::node &node)
{
    const toml::array *array = node.as_array();
    if (!array || array->empty()) return false;
    for (const toml::node &element : *array)
        if (!element.is_table() || element.as_table()->is_inline()) return false;
    return true;
}

// A node written after "key =" on the lines of its key: a value, an array
// value or an inline table. Other tables come from headers or dotted keys.
bool isPairValue(const toml::node &node)
{
    if (const toml::table *table = node.as_table()) return table->is_inline();
    return !isArrayOfTables(node);
}

// Calls pair(key, value) for a key/value pair, or section(table) for each
// table that node is made of and then goes on inside them.
template <typename Pair, typename Section>
void visit(const toml::key &key, const toml::node &node, const Pair &pair, const Section &section);

template <typename Pair, typename Section>
void walk(const toml::table &table, const Pair &pair, const Section &section)
{
    for (auto &&[key, node] : table) visit(key, node, pair, section);
}

template <typename Pair, typename Section>
void visit(const toml::key &key, const toml::node &node, const Pair &pair, const Section &section)
{
    if (isPairValue(node)) {
        pair(key, node);
    } else if (const toml::table *table = node.as_table()) {
        section(*table);
        walk(*table, pair, section);
    } else {
        for (const toml::node &element : *node.as_array()) {
            section(*element.as_table());
            walk(*element.as_table(), pair, section);
        }
    }
}

// The file's lines (0-based, each without its line feed) and what the parser
// found on them.
class Lines {
public:
    Lines(const QByteArray &text, const toml::table &root) : m_text(text), m_lines(text.split('\n'))
    {
        qsizetype at = 0;
        for (const QByteArray &line : std::as_const(m_lines)) {
            m_starts << at;
            at += line.size() + 1;
        }
        // The parser skips a byte order mark; its columns start after it.
        if (text.startsWith("\xef\xbb\xbf")) m_starts[0] = 3;
        m_pair.assign(size_t(m_lines.size()), false);
        walk(
            root, [this](const toml::key &key, const toml::node &value) { markPair(key, value); },
            [](const toml::table &) {});
    }

    qsizetype size() const { return m_lines.size(); }
    const QByteArray &line(qsizetype i) const { return m_lines[i]; }

    bool isBlank(qsizetype i) const { return m_lines[i].trimmed().isEmpty(); }
    // A line outside every key/value pair (and so outside every multi-line
    // string or array) that starts with "[" opens a table.
    bool isHeader(qsizetype i) const { return !m_pair[size_t(i)] && m_lines[i].trimmed().startsWith('['); }

    // The lines of a key/value pair, from its key to the end of its value.
    std::pair<qsizetype, qsizetype> pairLines(const toml::key &key, const toml::node &value) const
    {
        return {qsizetype(key.source().begin.line) - 1, qsizetype(value.source().end.line) - 1};
    }

    // The header line that defines table, when one does: the table's source
    // is a header line, and not one that names a table below it.
    std::optional<qsizetype> header(const toml::table &table) const
    {
        const toml::source_position begin = table.source().begin;
        if (!begin || qsizetype(begin.line) > size() || !isHeader(begin.line - 1)) return std::nullopt;
        for (auto &&[key, node] : table)
            if (node.source().begin == begin) return std::nullopt;
        return qsizetype(begin.line) - 1;
    }

    // The byte offset of a parser position (columns count characters).
    qsizetype offset(const toml::source_position &p) const
    {
        qsizetype at = m_starts[p.line - 1];
        for (unsigned column = 1; column < p.column && at < m_text.size(); ++column) {
            ++at;
            while (at < m_text.size() && (uchar(m_text[at]) & 0xc0) == 0x80) ++at;
        }
        return at;
    }

    // The text with the given lines left out. A blank line before a dropped
    // run goes too when a blank line or the end follows, so an entry that
    // was appended comes out without a trace; a text that ended with a line
    // feed still does.
    QByteArray without(std::vector<bool> drop) const
    {
        const qsizetype n = size();
        const auto isEnd = [&](qsizetype i) { return i >= n || (i == n - 1 && m_lines[i].isEmpty()); };
        for (qsizetype i = 0; i < n; ++i) {
            if (!drop[size_t(i)] || (i > 0 && drop[size_t(i - 1)])) continue;
            qsizetype last = i;
            while (last + 1 < n && drop[size_t(last + 1)]) ++last;
            if (i > 0 && isBlank(i - 1) && (isEnd(last + 1) || isBlank(last + 1))) drop[size_t(i - 1)] = true;
        }
        QByteArrayList kept;
        for (qsizetype i = 0; i < n; ++i)
            if (!drop[size_t(i)]) kept << m_lines[i];
        if (drop[size_t(n - 1)] && !kept.isEmpty() && !kept.last().isEmpty()) kept << QByteArray();
        return kept.join('\n');
    }

private:
    void markPair(const toml::key &key, const toml::node &value)
    {
        const auto [from, to] = pairLines(key, value);
        for (qsizetype i = qMax<qsizetype>(from, 0); i <= to && i < size(); ++i) m_pair[size_t(i)] = true;
    }

    QByteArray m_text;
    QByteArrayList m_lines;
    QList<qsizetype> m_starts;
    std::vector<bool> m_pair;
};

// Where the entry is found in the file.
struct Found {
    const toml::table *servers = nullptr;
    const toml::key *key = nullptr;  // the entry's key in servers
    const toml::node *entry = nullptr;
};

Found find(const toml::table &root)
{
    Found f;
    f.servers = root.get_as<toml::table>(serversKey);
    if (!f.servers) return f;
    const auto it = f.servers->find(entryKey);
    if (it == f.servers->end()) return f;
    f.key = &it->first;
    f.entry = &it->second;
    return f;
}

// The lines that make up the entry: each of its own headers with the lines
// of its section up to its last key/value pair (comments after that belong
// to what follows), and every key/value pair of it outside such sections.
std::vector<bool> entryLines(const Lines &lines, const Found &f)
{
    std::vector<bool> drop(size_t(lines.size()), false);
    const auto mark = [&](std::pair<qsizetype, qsizetype> range) {
        for (qsizetype i = qMax<qsizetype>(range.first, 0); i <= range.second && i < lines.size(); ++i)
            drop[size_t(i)] = true;
    };
    std::vector<qsizetype> headers;
    const auto section = [&](const toml::table &table) {
        if (const auto h = lines.header(table)) headers.push_back(*h);
    };
    const auto pair = [&](const toml::key &key, const toml::node &value) { mark(lines.pairLines(key, value)); };
    visit(*f.key, *f.entry, pair, section);
    for (const qsizetype h : headers) {
        qsizetype last = h;
        for (qsizetype i = h + 1; i < lines.size() && !lines.isHeader(i); ++i)
            if (drop[size_t(i)]) last = i;
        mark({h, last});
    }
    return drop;
}

// An empty mcp_servers is no setting: a file without the entry may hold it
// or not.
toml::table settled(toml::table table)
{
    if (const toml::table *servers = table.get_as<toml::table>(serversKey); servers && servers->empty())
        table.erase(serversKey);
    return table;
}

// The new text, when it reads back as exactly the intended settings.
CodexToml::Edit checked(QByteArray text, const toml::table &intended)
{
    const Parsed again = parse(text);
    if (!again.root || settled(*again.root) != settled(intended)) return {CodexToml::Edit::refused, {}, checkFailed};
    return {CodexToml::Edit::changed, std::move(text), {}};
}

QByteArray appended(QByteArray text, const QByteArray &section)
{
    if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
    return text + '\n' + section;
}

// A whole section for entry, as the parser's own writer spells it.
QByteArray sectionOf(toml::table entry)
{
    entry.is_inline(false);
    toml::table holder{{serversKey, toml::table{{entryKey, std::move(entry)}}}};
    std::ostringstream out;
    out << toml::toml_formatter(holder, toml::toml_formatter::default_flags & ~toml::format_flags::indentation
                                                  & ~toml::format_flags::allow_literal_strings);
    return QByteArray::fromStdString(out.str()) + '\n';
}

} // namespace

namespace CodexToml {

bool hasEntry(const QByteArray &text)
{
    const Parsed parsed = parse(text);
    if (!parsed.root) return false;
    const Found f = find(*parsed.root);
    return f.entry && f.entry->is_table();
}

Edit install(const QByteArray &text, const QString &toolPath)
{
    const Parsed parsed = parse(text);
    if (!parsed.root) return {Edit::invalid, {}, parsed.where};
    const toml::table &root = *parsed.root;
    const std::string tool = toolPath.toStdString();
    const Found f = find(root);
    const toml::table *entry = f.entry ? f.entry->as_table() : nullptr;
    if (entry && entry->get("command") && entry->get("command")->value<std::string>() == tool) return {};
    if (root.contains(serversKey) && !f.servers) return {Edit::refused, {}, notTable};
    if (f.servers && f.servers->is_inline()) return {Edit::refused, {}, inlineServers};
    if (f.entry && !entry) return {Edit::refused, {}, entryNotTable};

    toml::table intended = root;
    toml::table &servers = *intended.emplace<toml::table>(serversKey).first->second.as_table();
    toml::table &wanted = *servers.emplace<toml::table>(entryKey).first->second.as_table();
    wanted.insert_or_assign("command", tool);
    wanted.insert_or_assign("args", toml::array{});

    if (!entry) return checked(appended(text, McpEntry::codexSection(toolPath)), intended);

    // In place: each value that is there is replaced where it stands, a
    // missing one goes right under the entry's own header.
    const Lines lines(text, root);
    const std::optional<qsizetype> header = lines.header(*entry);
    struct Splice {
        qsizetype from, to;
        QByteArray with;
    };
    std::vector<Splice> splices;
    QByteArray underHeader;
    bool inPlace = true;
    const auto set = [&](const char *key, const QByteArray &value, bool already) {
        const toml::node *node = entry->get(key);
        if (node && isPairValue(*node)) {
            if (!already) splices.push_back({lines.offset(node->source().begin), lines.offset(node->source().end), value});
        } else if (!node && header) {
            const bool crlf = lines.line(*header).endsWith('\r');
            underHeader += key + QByteArrayLiteral(" = ") + value + (crlf ? "\r\n" : "\n");
        } else {
            inPlace = false;
        }
    };
    set("command", McpEntry::tomlString(toolPath).toUtf8(), false);
    const toml::array *args = entry->get_as<toml::array>("args");
    set("args", QByteArrayLiteral("[]"), args && args->empty());

    if (!inPlace) {
        // A dotted or inline entry that lacks a key: written anew as one
        // section at the end, its other keys kept.
        return checked(appended(lines.without(entryLines(lines, f)), sectionOf(wanted)), intended);
    }
    if (!underHeader.isEmpty()) {
        qsizetype at = text.size();
        if (*header + 1 < lines.size()) at = lines.offset({toml::source_index(*header + 2), 1});
        else underHeader.prepend('\n');
        splices.push_back({at, at, underHeader});
    }
    QByteArray out = text;
    std::sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) { return a.from > b.from; });
    for (const Splice &s : splices) out.replace(s.from, s.to - s.from, s.with);
    return checked(std::move(out), intended);
}

Edit remove(const QByteArray &text)
{
    const Parsed parsed = parse(text);
    if (!parsed.root) return {Edit::invalid, {}, parsed.where};
    const toml::table &root = *parsed.root;
    const Found f = find(root);
    if (!f.entry) return {};
    if (f.servers->is_inline()) return {Edit::refused, {}, inlineServers};
    toml::table intended = root;
    intended.get_as<toml::table>(serversKey)->erase(entryKey);
    const Lines lines(text, root);
    return checked(lines.without(entryLines(lines, f)), intended);
}

} // namespace CodexToml
