#include "mcp_entry.h"

#include "codex_toml.h"
#include "link/json_text.h"
#include "link/posix_io.h"
#include "link/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray codexHeader = QByteArrayLiteral("[mcp_servers.quillora-ios]");

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// One whole read of a file, links followed. Only a file that is not there at
// all is "missing"; anything else that stops the read is an error.
struct Read {
    bool missing = false;
    int error = 0;
    QByteArray bytes;
    mode_t mode = 0;

    bool ok() const { return !missing && !error; }
};

Read readWhole(const QString &path)
{
    Read r;
    // O_NONBLOCK: a pipe in the file's place must not hang the window; it is
    // refused below like anything else that is not a plain file.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        r.missing = errno == ENOENT;
        r.error = r.missing ? 0 : errno;
        return r;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) r.error = errno;
    else if (!S_ISREG(st.st_mode)) r.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    r.mode = st.st_mode & 07777;
    char chunk[65536];
    while (!r.error) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) r.error = errno;
        if (n <= 0) break;
        r.bytes.append(chunk, n);
    }
    ::close(fd);
    return r;
}

// The top-level object of Claude's file, or none when it is not one.
std::optional<Json> claudeObject(const QByteArray &bytes)
{
    Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    return root;
}

// A JSON number as sign, significant digits and the power of ten of its
// last digit, so two spellings of one value compare equal. None for what is
// no number (a non-finite double is written as null).
std::optional<std::tuple<bool, std::string, long long>> decimal(std::string_view text)
{
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;
    long long exponent = 0;
    for (; i < text.size() && std::isdigit(uchar(text[i])); ++i) digits += text[i];
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit(uchar(text[i])); ++i, --exponent) digits += text[i];
    if (digits.empty()) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool down = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        long long power = 0;
        // Far beyond any double; more only means "too large" or "too small".
        for (; i < text.size() && std::isdigit(uchar(text[i])); ++i) power = std::min(power * 10 + (text[i] - '0'), 1'000'000'000LL);
        exponent += down ? -power : power;
    }
    if (i != text.size()) return std::nullopt;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::tuple{negative, std::string(), 0LL};
    digits.erase(0, first);
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    return std::tuple{negative, digits, exponent};
}

// Reads JSON text without keeping it, to tell whether writing the parsed
// value back keeps every value: no key twice in one object (the parse keeps
// one of them), no number that the writer would spell as another value
// (beyond what a double holds).
class Rewritable : public nlohmann::json_sax<Json> {
public:
    bool ok = true;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t value, const string_t &text) override
    {
        const auto read = decimal(text);
        ok = read && read == decimal(Json(value).dump());
        return ok;
    }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override
    {
        m_keys.emplace_back();
        return true;
    }
    bool key(string_t &name) override
    {
        ok = m_keys.back().insert(name).second;
        return ok;
    }
    bool end_object() override
    {
        m_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        ok = false;
        return false;
    }

private:
    std::vector<std::set<std::string>> m_keys;
};

bool rewritable(const QByteArray &bytes)
{
    Rewritable check;
    return Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &check) && check.ok;
}

// Pretty-printed with the keys in the file's own order; slashes stay as they
// are (the writer never escapes them) and non-ASCII text stays UTF-8.
QByteArray claudeBytes(const Json &root)
{
    const std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

McpEntry::Outcome write(const QString &file, const QByteArray &bytes)
{
    if (int error = Store::replaceFile(file, bytes, 0600, Store::Replace::keeping))
        return {McpEntry::Outcome::failed, qt_error_string(error)};
    return {};
}

McpEntry::Outcome codexChange(const QString &file, const Read &r, const CodexToml::Edit &edit)
{
    switch (edit.kind) {
    case CodexToml::Edit::unchanged: return {};
    case CodexToml::Edit::invalid: return {McpEntry::Outcome::unreadable, edit.reason};
    case CodexToml::Edit::refused: return {McpEntry::Outcome::failed, edit.reason};
    case CodexToml::Edit::changed: break;
    }
    if (!r.missing) McpEntry::backup(file);
    return write(file, edit.text);
}

} // namespace

namespace McpEntry {

QString claudeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Claude");
}

QString claudeFile() { return claudeFolder() + QStringLiteral("/claude_desktop_config.json"); }

QString codexFolder()
{
    const QString home = qEnvironmentVariable("CODEX_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.codex") : home;
}

QString codexFile() { return codexFolder() + QStringLiteral("/config.toml"); }

QString carriedTool()
{
    if (!QCoreApplication::instance()) return {};
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillora-link");
}

bool installTool(const QString &source, const QString &target)
{
    if (source.isEmpty()) return false;
    const Read carried = readWhole(source);
    if (!carried.ok()) return false;
    // The tool's folder sits in the one that holds the pairing keys, which
    // keeps its own mode when made here.
    (void)Store::makeFolder();
    (void)::mkdir(native(QFileInfo(target).absolutePath()).constData(), 0777);
    const Read installed = readWhole(target);
    if (installed.ok() && installed.bytes == carried.bytes) return false;
    return Store::replaceFile(target, carried.bytes, 0755) == 0;
}

QString tomlString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QLatin1String("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QByteArray codexSection(const QString &toolPath)
{
    return codexHeader + "\ncommand = " + tomlString(toolPath).toUtf8() + "\nargs = []\n";
}

QString backupName(const QString &path, const QDateTime &at)
{
    return path + QStringLiteral(".before-quillora-link-")
           + at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
}

bool backup(const QString &path)
{
    const Read original = readWhole(path);
    if (!original.ok()) return false;
    const QByteArray copy = native(backupName(path, QDateTime::currentDateTimeUtc()));
    // O_EXCL: a backup made earlier in the same second stays as it is.
    const int fd = ::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int error = ::fchmod(fd, original.mode) == 0 ? 0 : errno;
    if (!error) error = writeAll(fd, original.bytes);
    if (::close(fd) != 0 && !error) error = errno;
    if (error) ::unlink(copy.constData());
    return !error;
}

bool claudeHasEntry(const QString &file)
{
    const Read r = readWhole(file);
    if (!r.ok()) return false;
    const auto root = claudeObject(r.bytes);
    if (!root) return false;
    const auto servers = root->find("mcpServers");
    return servers != root->end() && servers->is_object() && servers->contains(name);
}

bool codexHasEntry(const QString &file)
{
    const Read r = readWhole(file);
    return r.ok() && CodexToml::hasEntry(r.bytes);
}

Outcome addClaude(const QString &file, const QString &toolPath)
{
    const Read r = readWhole(file);
    if (r.error) return {Outcome::unreadable, {}};
    Json root = Json::object();
    if (!r.missing) {
        auto parsed = claudeObject(r.bytes);
        if (!parsed || !rewritable(r.bytes)) return {Outcome::unreadable, {}};
        root = std::move(*parsed);
        backup(file);
    }
    Json servers = root.contains("mcpServers") && root["mcpServers"].is_object() ? root["mcpServers"] : Json::object();
    servers[name] = Json{{"command", JsonText::utf8(toolPath)}, {"args", Json::array()}};
    root["mcpServers"] = std::move(servers);
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return {Outcome::failed, qt_error_string(errno)};
    return write(file, claudeBytes(root));
}

Outcome removeClaude(const QString &file)
{
    const Read r = readWhole(file);
    if (!r.ok()) return {};
    auto root = claudeObject(r.bytes);
    if (!root || !root->contains("mcpServers") || !(*root)["mcpServers"].is_object()) return {};
    if (!rewritable(r.bytes)) return {Outcome::unreadable, {}};
    backup(file);
    (*root)["mcpServers"].erase(name);
    return write(file, claudeBytes(*root));
}

// Only a missing file counts as empty; one that is not TOML stays as it is,
// since writing into it would only hide why Codex cannot read it.
Outcome addCodex(const QString &file, const QString &toolPath)
{
    const Read r = readWhole(file);
    if (r.error) return {Outcome::unreadable, {}};
    return codexChange(file, r, CodexToml::install(r.bytes, toolPath));
}

Outcome removeCodex(const QString &file)
{
    const Read r = readWhole(file);
    if (r.missing) return {};
    if (r.error) return {Outcome::unreadable, {}};
    return codexChange(file, r, CodexToml::remove(r.bytes));
}

} // namespace McpEntry
