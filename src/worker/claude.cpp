/*
 * Builds what a Claude Code run needs and reads what it leaves: a file-name-safe form of an id,
 * the child's PATH, its command line, the stream-json user message with pictures and a model
 * alias, and then an Outcome taken from the last result event in its output. removeTree deletes a
 * run's folder without following symbolic links. ignoreBrokenPipes sets SIGPIPE to be ignored only
 * once, however many callers ask.
 */
#include "claude.h"

#include "link/text.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace ClaudeRun {

QString safeName(const QString &id)
{
    // One "_" per user-perceived character that is not plain ASCII.
    QString out;
    out.reserve(id.size());
    LinkText::Clusters clusters(id);
    qsizetype start = 0;
    // clusters.next() gives the end of the next cluster, or -1 after the last one; "ab-é", with é
    // written as e plus a combining accent, gives "ab-_".
    for (qsizetype end = clusters.next(); end != -1; end = clusters.next()) {
        const QStringView cluster = QStringView(id).mid(start, end - start);
        const char16_t u = cluster.front().unicode();
        // A surrogate pair or a combined cluster is longer than one unit, so it is never plain.
        const bool plain = cluster.size() == 1 &&
                           ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_');
        out += plain ? cluster.front() : QChar(u'_');
        start = end;
    }
    return out;
}

QString childPath(const QString &claude, const QString &ownPath)
{
    // The claude binary's own folder comes first, so tools installed beside it are found before
    // those in the fixed folders.
    QString path = QFileInfo(claude).absolutePath() + QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    // The caller's PATH goes last, so it never shadows the entries before it.
    if (!ownPath.isEmpty()) path += u':' + ownPath;
    return path;
}

QStringList arguments(const QString &system, const QString &schema, const QString &model)
{
    // Each empty QString is its own argument, so the flag before it gets an empty value instead of
    // taking the next flag as its value.
    QStringList args{QStringLiteral("-p"),
                     QStringLiteral("--system-prompt"), system,
                     QStringLiteral("--tools"), QString(),
                     QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--verbose")};
    // Without a schema, the --json-schema flag is left out entirely.
    if (!schema.isEmpty()) args << QStringLiteral("--json-schema") << schema;
    args << QStringLiteral("--no-session-persistence")
         << QStringLiteral("--strict-mcp-config")
         << QStringLiteral("--setting-sources") << QString()
         << QStringLiteral("--model") << model;
    return args;
}

Json request(const QString &user, const QList<Picture> &pictures)
{
    Json content = Json::array();
    for (const Picture &p : pictures) {
        // A picture without data, or with empty data, is skipped along with its label.
        if (!p.data || p.data->isEmpty()) continue;
        if (p.label && !p.label->isEmpty())
            content.push_back(Json{{"type", "text"}, {"text", JsonText::utf8(*p.label)}});
        // A missing type defaults to image/jpeg, and the data text goes in unchanged as the base64
        // payload.
        const std::string mediaType = p.type ? JsonText::utf8(*p.type) : std::string("image/jpeg");
        content.push_back(Json{{"type", "image"},
                               {"source", Json{{"type", "base64"}, {"media_type", mediaType}, {"data", JsonText::utf8(*p.data)}}}});
    }
    // The user's text always comes last, so the content is never empty.
    content.push_back(Json{{"type", "text"}, {"text", JsonText::utf8(user)}});
    return Json{{"type", "user"}, {"message", Json{{"role", "user"}, {"content", std::move(content)}}}};
}

QString modelAlias(const QString &wish)
{
    // Case-insensitive substring match; "Claude-Opus" gives opus, opus is tested before haiku, and
    // anything else, empty included, gives sonnet.
    const QString lower = wish.toLower();
    if (lower.contains(QLatin1String("opus"))) return QStringLiteral("opus");
    if (lower.contains(QLatin1String("haiku"))) return QStringLiteral("haiku");
    return QStringLiteral("sonnet");
}

namespace {

// Writing JSON recurses once per level: a value nested deeper than this is
// treated as one that cannot be written rather than risk the stack.
constexpr std::size_t maxWritableDepth = 2000;

bool shallowEnough(const Json &value)
{
    // An explicit stack keeps the check itself from recursing; the root is depth 1, so [[1]]
    // reaches depth 3.
    std::vector<std::pair<const Json *, std::size_t>> stack{{&value, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > maxWritableDepth) return false;
        if (node->is_structured())
            for (const auto &child : *node) stack.emplace_back(&child, depth + 1);
    }
    return true;
}

std::optional<QString> compact(const Json &value)
{
    if (!shallowEnough(value)) return std::nullopt;
    try {
        // The strict handler throws on invalid UTF-8 in a string, and that becomes none below.
        const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
        return QString::fromStdString(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

Outcome readResult(const QByteArray &out, const QString &errStart, const QString &model)
{
    const QList<QByteArray> lines = out.split('\n');
    std::optional<Json> result;
    // The scan starts from the last line, so the last result event wins; non-JSON lines,
    // non-objects and other event types are skipped.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->isEmpty()) continue;
        Json event = Json::parse(it->cbegin(), it->cend(), nullptr, false);
        if (event.is_discarded() || !event.is_object()) continue;
        auto type = event.find("type");
        if (type == event.end() || !type->is_string() || type->get_ref<const std::string &>() != "result") continue;
        result = std::move(event);
        break;
    }

    if (!result) {
        // Only the start is decoded; the rest is only checked.
        LinkText::Utf8Head outStart(shownCharacters);
        outStart.append(out);
        // With no result event, a bounded start of standard output is shown, or errStart when the
        // output is empty.
        const QString said = out.isEmpty() ? errStart : outStart.text();
        return {false, QStringLiteral("Claude Code ไม่ได้ตอบ (") + said + u')', {}};
    }

    const Json &event = *result;
    const auto resultText = JsonText::text(event, "result");
    auto isError = event.find("is_error");
    // Only a boolean true counts as an error, and the message is cut to 300 by LinkText::first.
    if (isError != event.end() && isError->is_boolean() && isError->get<bool>()) {
        const QString text = resultText.value_or(QStringLiteral("Claude Code แจ้งข้อผิดพลาด"));
        return {false, LinkText::first(text, 300), {}};
    }

    QString used = model;
    auto usage = event.find("modelUsage");
    // When modelUsage has keys, the smallest by byte order is reported; keys "b" and "a" give "a".
    if (usage != event.end() && usage->is_object() && !usage->empty()) {
        const std::string *smallest = nullptr;
        for (auto entry = usage->begin(); entry != usage->end(); ++entry)
            if (!smallest || entry.key() < *smallest) smallest = &entry.key();
        used = QString::fromStdString(*smallest);
    }

    std::optional<QString> answer;
    auto structured = event.find("structured_output");
    // Structured output that is too deep or cannot be written falls back to the result text, then
    // to an empty string, and still counts as success.
    if (structured != event.end() && !structured->is_null()) answer = compact(*structured);
    if (!answer) answer = resultText.value_or(QString());
    return {true, *answer, used};
}

QStringList searchPaths(const QString &home)
{
    return {home + QStringLiteral("/.local/bin/claude"), home + QStringLiteral("/.claude/local/claude"),
            QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude")};
}

namespace {

bool removeAt(int parent, const char *name)
{
    // Files and symbolic links go with one unlink; a link is never followed.
    if (unlinkat(parent, name, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
    // O_NOFOLLOW keeps a symbolic link that took the name after the failed unlink from being
    // entered.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // Collect first: removing while reading a directory may skip entries.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        const std::string n = entry->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    bool ok = true;
    // The && comes after the call, so every entry is tried even after a failure.
    for (const std::string &n : names) ok = removeAt(dirfd(dir), n.c_str()) && ok;
    closedir(dir);
    // The directory goes last, and the result is true only if it and every entry were removed.
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

} // namespace

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    // A path ending in "/" has an empty file name and is refused.
    if (name.isEmpty()) return false;
    // Everything below is resolved relative to this descriptor for the parent.
    const int fd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = removeAt(fd, name.constData());
    close(fd);
    return ok;
}

void ignoreBrokenPipes()
{
    // std::call_once installs the handler once, even when the first callers race.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

} // namespace ClaudeRun
