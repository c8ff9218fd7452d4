/*
 * Keeps the saved pairs as a JSON array in a private folder, and provides the file primitives that
 * the list and the log rely on. Writes go through replaceFile, which writes a randomly named
 * temporary beside the target, syncs it and renames it over, so readers see either the old or the
 * new file. Before writing, save() moves any file that decode rejects aside under a time-stamped
 * name, so it is not lost. removeAll deletes the file and every set-aside copy.
 */
#include "store.h"
#include "posix_io.h"

#include "error.h"
#include "json_text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A set-aside copy is named "pairs.json" + this + a time stamp.
constexpr char asideInfix[] = ".unreadable-";

QByteArray native(const QString &path) { return QFile::encodeName(path); }

[[noreturn]] void fail(int error) { throw LinkError(qt_error_string(error)); }

// mkdir that also accepts a folder that is already there (or appeared meanwhile).
int makeOne(const QByteArray &path, mode_t mode, bool *created)
{
    if (::mkdir(path.constData(), mode) == 0) {
        if (created) *created = true;
        return 0;
    }
    const int error = errno;
    struct stat st;
    // EEXIST counts as success only when the entry in the way is a folder; a file there gives
    // ENOTDIR.
    if (error == EEXIST && ::stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error;
}

int makeParents(const QString &path)
{
    const QByteArray bytes = native(path);
    struct stat st;
    if (::stat(bytes.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const QString parent = QFileInfo(path).absolutePath();
    // The root is its own parent, which ends the recursion; the missing folders are then created
    // top-down as it unwinds.
    if (parent != path) {
        if (int error = makeParents(parent)) return error;
    }
    return makeOne(bytes, 0777, nullptr);
}

// Turns path into the file that its chain of symbolic links ends at (path
// itself when it is no link); the end need not exist yet.
int followLinks(QByteArray &path)
{
    for (int hops = 0;; ++hops) {
        struct stat st;
        // A missing entry ends the walk without error, so a dangling link yields the path that
        // would be created.
        if (::lstat(path.constData(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        // Bounds a link cycle: after 40 hops ELOOP is returned.
        if (hops >= 40) return ELOOP;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (size < 0) return errno;
        // A result that fills the whole buffer may have been cut short, so it counts as too long.
        if (size >= link.size()) return ENAMETOOLONG;
        link.truncate(size);
        // A relative target is taken from the link's folder: a link "/a/b/l" pointing to "c" leads
        // to "/a/b/c".
        if (!link.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            link.prepend(slash < 0 ? QByteArray() : path.left(slash + 1));
        }
        path = link;
    }
}

// A pairing file that a reader would take for "no pairs" is kept under a
// time-stamped name before anything is written over it.
void setAsideUnreadable(const QString &file)
{
    const QByteArray path = native(file);
    struct stat st;
    // lstat, so a dangling link counts as present; only a truly absent file needs nothing set
    // aside.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT) return;
        fail(errno);
    }
    QFile in(file);
    // A file that opens and decodes stays in place; one that cannot be opened or decoded is moved.
    if (in.open(QIODevice::ReadOnly) && Store::decode(in.readAll())) return;
    in.close();

    const QString base = file + QLatin1String(asideInfix)
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = base;
    // Adds -1, -2 and so on until the name is free; isSymLink is checked too because exists() is
    // false for a dangling link.
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    const QByteArray asidePath = native(aside);
    if (::rename(path.constData(), asidePath.constData()) != 0) fail(errno);
    // The copy may hold keys, so it is made owner-only.
    if (::chmod(asidePath.constData(), 0600) != 0) fail(errno);
}

} // namespace

namespace Store {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/QuilloraLink");
}

QString file() { return folder() + QStringLiteral("/pairs.json"); }

int makeFolder()
{
    const QString path = folder();
    const QByteArray bytes = native(path);
    struct stat st;
    if (::stat(bytes.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Parents get 0777 less the umask; only the last folder is made private.
    if (int error = makeParents(QFileInfo(path).absolutePath())) return error;
    bool created = false;
    if (int error = makeOne(bytes, 0700, &created)) return error;
    // The umask may have taken owner bits away; the folder holds keys, so set
    // the mode exactly, but only on a folder this call made.
    if (created && ::chmod(bytes.constData(), 0700) != 0) return errno;
    return 0;
}

int replaceFile(const QString &path, const QByteArray &bytes, unsigned mode, Replace how)
{
    QByteArray target = native(path);
    // keeping: writes through links to their final file and keeps that file's current permission
    // bits; a target not there yet takes the given mode.
    if (how == Replace::keeping) {
        if (int error = followLinks(target)) return error;
        struct stat st;
        if (::stat(target.constData(), &st) == 0) mode = st.st_mode & 07777;
        else if (errno != ENOENT) return errno;
    }
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // O_EXCL with a random 64-bit hex suffix; a name clash retries, and gives up with EEXIST
        // after more than 100 clashes.
        temp = target + ".tmp-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) return errno;
    }
    // fchmod on the descriptor sets the exact mode, whatever the umask, before any byte is
    // written.
    int error = ::fchmod(fd, mode_t(mode)) == 0 ? 0 : errno;
    if (!error) error = writeAll(fd, bytes);
    // The data reaches disk before the rename, so the new name never points at content still
    // unwritten.
    if (!error && ::fsync(fd) != 0) error = errno;
    // The first error wins; a close failure counts only when nothing failed before it.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.constData(), target.constData()) != 0) error = errno;
    if (error) {
        ::unlink(temp.constData());
        return error;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    const QByteArray dir = native(QFileInfo(QFile::decodeName(target)).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

QByteArray encode(const QList<SavedPair> &pairs)
{
    Json list = Json::array();
    for (const SavedPair &pair : pairs) {
        Json object = Json::object();
        object["id"] = JsonText::utf8(pair.id);
        object["key"] = pair.key.toBase64().toStdString();
        object["device"] = JsonText::utf8(pair.device);
        list.push_back(std::move(object));
    }
    // Compact output; the replace handler writes invalid UTF-8 as replacement characters instead
    // of throwing.
    const std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<QList<SavedPair>> decode(const QByteArray &bytes)
{
    const Json list = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::nullopt;
    QList<SavedPair> pairs;
    pairs.reserve(qsizetype(list.size()));
    for (const Json &object : list) {
        const auto id = JsonText::text(object, "id");
        const auto keyText = JsonText::text(object, "key");
        const auto device = JsonText::text(object, "device");
        // One bad entry rejects the whole list, so save() sets the file aside instead of dropping
        // entries silently.
        if (!id || !keyText || !device) return std::nullopt;
        auto key = JsonText::base64(*keyText);
        if (!key) return std::nullopt;
        pairs.append(SavedPair{*id, std::move(*key), *device});
    }
    return pairs;
}

QStringList removeAll()
{
    const QString dir = folder();
    const QString name = QFileInfo(file()).fileName();
    // Set-aside copies are found by the prefix that setAsideUnreadable gives them.
    const QByteArray asidePrefix = native(name + QLatin1String(asideInfix));
    QStringList failures;
    const int dirFd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno != ENOENT) failures << dir + QStringLiteral(": ") + qt_error_string(errno);
        return failures;
    }
    // Names relative to the open folder: a link among them is the entry
    // itself, and unlinkat never follows one.
    auto remove = [&](const QByteArray &entry) {
        if (::unlinkat(dirFd, entry.constData(), 0) == 0 || errno == ENOENT) return;
        // Only an empty folder in the file's place goes too.
        if (errno == EISDIR && (::unlinkat(dirFd, entry.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)) return;
        failures << dir + QLatin1Char('/') + QFile::decodeName(entry) + QStringLiteral(": ") + qt_error_string(errno);
    };
    remove(native(name));
    QByteArrayList aside;
    // The listing gets its own duplicate descriptor because closedir closes the one it owns, while
    // dirFd is still needed for unlinkat.
    const int listFd = ::dup(dirFd);
    if (DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray entryName(entry->d_name);
            // Names are gathered first and removed only after the listing is closed, so readdir
            // never sees the folder change under it.
            if (entryName.startsWith(asidePrefix)) aside << entryName;
        }
        ::closedir(listing);
    } else {
        failures << dir + QStringLiteral(": ") + qt_error_string(errno);
        if (listFd >= 0) ::close(listFd);
    }
    for (const QByteArray &entry : aside) remove(entry);
    ::close(dirFd);
    return failures;
}

QList<SavedPair> read()
{
    QFile in(file());
    if (!in.open(QIODevice::ReadOnly)) return {};
    return decode(in.readAll()).value_or(QList<SavedPair>{});
}

void save(const QList<SavedPair> &pairs)
{
    if (int error = makeFolder()) fail(error);
    const QString path = file();
    // Must come before the write, or an undecodable file would be replaced by a list that never
    // held its contents.
    setAsideUnreadable(path);
    if (int error = replaceFile(path, encode(pairs))) fail(error);
    // Forces owner-only access on the final file, whatever mode replaceFile used.
    if (::chmod(native(path).constData(), 0600) != 0) fail(errno);
}

} // namespace Store
