#include "mcp_entry.h"

#include "link/json_text.h"
#include "link/posix_io.h"
#include "link/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <optional>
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

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // decode() is lazy: only the conversion to text runs the decoder.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The top-level object of Claude's file, or none when it is not one.
std::optional<Json> claudeObject(const QByteArray &bytes)
{
    Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    return root;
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

// Whitespace around a header, the way the compare ignores it: tabs and the
// space separators, and a carriage return left by CRLF line ends.
bool isHeaderSpace(QChar c)
{
    return c == u'\t' || c == u'\r' || c.category() == QChar::Separator_Space;
}

bool isCodexHeader(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line);
    qsizetype from = 0, to = text.size();
    while (from < to && isHeaderSpace(text[from])) ++from;
    while (to > from && isHeaderSpace(text[to - 1])) --to;
    return QStringView(text).sliced(from, to - from) == QLatin1String(codexHeader);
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
    return r.ok() && isUtf8(r.bytes) && r.bytes.contains(codexHeader);
}

Outcome addClaude(const QString &file, const QString &toolPath)
{
    const Read r = readWhole(file);
    if (r.error) return {Outcome::unreadable, {}};
    Json root = Json::object();
    if (!r.missing) {
        auto parsed = claudeObject(r.bytes);
        if (!parsed) return {Outcome::unreadable, {}};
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
    backup(file);
    (*root)["mcpServers"].erase(name);
    return write(file, claudeBytes(*root));
}

Outcome addCodex(const QString &file, const QString &toolPath)
{
    const Read r = readWhole(file);
    if (r.error || !isUtf8(r.bytes)) return {Outcome::unreadable, {}};
    if (r.bytes.contains(codexHeader)) return {};
    QByteArray text = r.bytes;
    if (!r.missing) backup(file);
    if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
    text += '\n' + codexSection(toolPath);
    return write(file, text);
}

Outcome removeCodex(const QString &file)
{
    const Read r = readWhole(file);
    if (!r.ok() || !isUtf8(r.bytes)) return {};
    backup(file);
    QByteArrayList kept;
    bool skip = false;
    for (const QByteArray &line : r.bytes.split('\n')) {
        if (line.startsWith('[')) skip = isCodexHeader(line);
        if (!skip) kept << line;
    }
    return write(file, kept.join('\n'));
}

} // namespace McpEntry
