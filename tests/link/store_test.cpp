/*
 * Tests Store, which keeps a list of SavedPair (id, 32-byte key, device text) as a JSON array in
 * pairs.json inside Store::folder(). For a missing or faulty file, read yields an empty list, and
 * decode yields nullopt unless the bytes are a fully valid array. encode writes compact JSON that
 * decode reads back. save makes an owner-only folder and file, and first moves an unreadable file
 * aside as pairs.json.unreadable-<stamp>; removeAll deletes only the file and those copies.
 * replaceFile writes a file and either keeps or replaces a link. Each test runs under a TempHome,
 * whose data folder Store::folder() follows.
 */
#include "link/error.h"
#include "link/store.h"
#include "link/json_text.h"
#include "support/testing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TempHome;

using testing_support::contents;
using testing_support::modeOf;
using testing_support::writeRaw;

QStringList asideFiles()
{
    // The glob matches the names that save gives to set-aside copies; hidden files are included.
    return QDir(Store::folder()).entryList({QStringLiteral("pairs.json.unreadable-*")}, QDir::Files | QDir::Hidden);
}

SavedPair pair(const QString &id, char fill, const QString &device)
{
    // The key is 32 bytes of fill, the key size used by every valid case in these tests.
    return SavedPair{id, QByteArray(32, fill), device};
}

void expectSame(const QList<SavedPair> &got, const QList<SavedPair> &want)
{
    // ASSERT leaves only this helper, but it keeps the loop from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        // The fields are compared by index, because read and decode must keep the order of the
        // file.
        EXPECT_EQ(got[i].id, want[i].id) << i;
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].device, want[i].device) << i;
    }
}

// A valid 32-byte key in its JSON form.
const QByteArray goodKey = QByteArray(32, '\x5a').toBase64();

// ---- reading rule ---------------------------------------------------------

struct ReadCase {
    // Each case is written as pairs.json and also passed straight to decode.
    const char *name;
    QByteArray bytes;
    int pairs; // pairs expected; 0 means the empty list
};

TEST(StoreRead, NoFileIsEmpty)
{
    TempHome home;
    EXPECT_FALSE(QFileInfo::exists(Store::file()));
    EXPECT_TRUE(Store::read().isEmpty());
}

TEST(StoreRead, AllOrNothing)
{
    // 32 bytes in Base64 make 44 characters ending in one '=', which "key without padding" removes
    // with left(43).
    const QByteArray k = goodKey;
    const QByteArray good = R"({"id":"p1","key":")" + k + R"(","device":"iPhone"})";
    // One bad element empties the whole list. Keys must be strict Base64: standard alphabet, with
    // padding, and no line breaks. Trailing bytes, invalid UTF-8, numbers that overflow and NUL
    // bytes are all rejected, while extra members are ignored. The NUL case gives its length of 19
    // explicitly, because a plain C string would end at the NUL.
    const ReadCase cases[] = {
        {"two good pairs", "[" + good + R"(,{"device":"iPad","key":")" + k + R"(","id":"p2"}])", 2},
        {"extra keys ignored", R"([{"id":"p1","key":")" + k + R"(","device":"d","note":1}])", 1},
        {"empty list", "[]", 0},
        {"good plus one without device", "[" + good + R"(,{"id":"p2","key":")" + k + R"("}])", 0},
        {"without id", R"([{"key":")" + k + R"(","device":"d"}])", 0},
        {"without key", R"([{"id":"p1","device":"d"}])", 0},
        {"id not text", R"([{"id":7,"key":")" + k + R"(","device":"d"}])", 0},
        {"device null", R"([{"id":"p1","key":")" + k + R"(","device":null}])", 0},
        {"key not text", R"([{"id":"p1","key":[1,2],"device":"d"}])", 0},
        {"key not Base64", R"([{"id":"p1","key":"!!!not base64!!!","device":"d"}])", 0},
        {"key without padding", "[{\"id\":\"p1\",\"key\":\"" + k.left(43) + "\",\"device\":\"d\"}]", 0},
        {"key in URL alphabet", R"([{"id":"p1","key":"-_-_","device":"d"}])", 0},
        {"key with a line break", "[{\"id\":\"p1\",\"key\":\"" + k.left(20) + "\\n" + k.mid(20) + "\",\"device\":\"d\"}]", 0},
        {"element not an object", "[" + good + ",\"p2\"]", 0},
        {"object, not a list", good, 0},
        {"not JSON", "pairs", 0},
        {"truncated JSON", "[" + good.left(good.size() - 3), 0},
        {"empty file", "", 0},
        {"invalid UTF-8 in a text", "[{\"id\":\"p\xff\",\"key\":\"" + k + "\",\"device\":\"d\"}]", 0},
        {"trailing garbage", "[" + good + "]x", 0},
        // Bytes no program wrote; decode also serves as a fuzzing entry point.
        {"nested a hundred thousand deep", QByteArray(100000, '[') + QByteArray(100000, ']'), 0},
        {"objects nested deep in a pair", "[" + good.chopped(1) + ",\"x\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}]", 1},
        {"number beyond a double", R"([{"id":"p1","key":")" + k + R"(","device":"d","n":1e400}])", 0},
        {"NUL byte inside", QByteArray("[{\"id\":\"p\0\",\"key\":\"", 19) + k + R"(","device":"d"}])", 0},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        writeRaw(Store::file(), c.bytes);
        // read must give the pairs, or nothing, straight from the file on disk.
        EXPECT_EQ(Store::read().size(), c.pairs);
        const auto decoded = Store::decode(c.bytes);
        // decode succeeds exactly when pairs were found or the input is the literal "[]", the one
        // valid empty list in the table.
        EXPECT_EQ(decoded.has_value(), c.pairs > 0 || c.bytes == "[]");
    }
}

TEST(StoreRead, KeepsOrderAndValues)
{
    TempHome home;
    const QByteArray k1 = QByteArray(32, '\x01'), k2 = QByteArray(32, '\x02');
    // The ids are b then a, so any sorting would show.
    writeRaw(Store::file(), R"([{"id":"b","key":")" + k1.toBase64() + R"(","device":"โทรศัพท์"},)"
                                R"({"id":"a","key":")" + k2.toBase64() + R"(","device":"iPad"}])");
    expectSame(Store::read(), {{"b", k1, QStringLiteral("โทรศัพท์")}, {"a", k2, "iPad"}});
}

// ---- encoding ---------------------------------------------------------------

TEST(StoreEncode, RoundTripOfKeys)
{
    QByteArray every(32, '\0');
    // The bytes run from 255 down by 7 to 38, so both high and low bytes pass through Base64.
    for (int i = 0; i < 32; ++i) every[i] = char(0xff - i * 7);
    const struct {
        const char *name;
        SavedPair pair;
    } cases[] = {
        {"all zero", {"z", QByteArray(32, '\0'), "d"}},
        {"all ones", {"o", QByteArray(32, '\xff'), "d"}},
        {"mixed bytes, Thai name", {"m", every, QStringLiteral("ไอโฟนของฉัน \"quoted\" /slash")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Store::encode({c.pair});
        // encode's output is compact: no line feeds and no space after a colon.
        EXPECT_FALSE(bytes.contains('\n'));
        EXPECT_FALSE(bytes.contains(": "));
        const auto object = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        ASSERT_TRUE(object.is_array());
        ASSERT_EQ(object.size(), 1u);
        EXPECT_EQ(object[0].size(), 3u);
        // Three members per object, with a 44-character key, is the exact Base64 length for 32
        // bytes.
        EXPECT_EQ(object[0]["key"].get<std::string>().size(), 44u);
        const auto back = Store::decode(bytes);
        ASSERT_TRUE(back.has_value());
        expectSame(*back, {c.pair});
    }
}

TEST(StoreEncode, EmptyListIsEmptyArray)
{
    // An empty list encodes to "[]", and decode treats that as success, not as damage.
    EXPECT_EQ(Store::encode({}), "[]");
    const auto back = Store::decode("[]");
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->isEmpty());
}

// ---- saving -----------------------------------------------------------------

TEST(StoreSave, CreatesPrivateFolderAndFile)
{
    TempHome home;
    const QList<SavedPair> pairs{pair("p1", 'a', "iPhone"), pair("p2", 'b', QStringLiteral("ไอแพด"))};
    Store::save(pairs);
    EXPECT_EQ(modeOf(Store::folder()), 0700u);
    EXPECT_EQ(modeOf(Store::file()), 0600u);
    // The file's bytes must equal encode's output exactly.
    EXPECT_EQ(contents(Store::file()), Store::encode(pairs));
    expectSame(Store::read(), pairs);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(Store::folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"pairs.json"});
}

TEST(StoreSave, FolderModes)
{
    // Under any umask, save must leave the folder at 0700 and the file at 0600, so the modes
    // cannot come from the umask; umask 0377 would strip the owner's own bits.
    const struct {
        const char *name;
        mode_t umaskValue;
        bool missingParents;
    } cases[] = {
        {"usual umask", 022, false},
        {"no umask", 0, false},
        {"umask taking owner bits", 0377, false},
        {"missing parents", 022, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString base = c.missingParents ? home.path() + "/new/deeper/share" : home.dataHome();
        // XDG_DATA_HOME decides where the folder goes, so redirecting it moves the folder under
        // base.
        qputenv("XDG_DATA_HOME", base.toUtf8());
        const mode_t old = ::umask(c.umaskValue);
        // umask is shared by the whole process, so it is restored even if save throws; otherwise
        // the next tests would inherit it.
        try {
            Store::save({pair("p", 'k', "d")});
        } catch (...) {
            ::umask(old);
            throw;
        }
        ::umask(old);
        // The folder is a fixed name directly under the data home.
        EXPECT_EQ(Store::folder(), base + "/QuilloraLink");
        EXPECT_EQ(modeOf(Store::folder()), 0700u);
        EXPECT_EQ(modeOf(Store::file()), 0600u);
        EXPECT_EQ(Store::read().size(), 1);
        if (c.missingParents) {
            // Parents that had to be made get 0755, which is 0777 without the bits of umask 022;
            // only the store folder itself is made private.
            EXPECT_EQ(modeOf(base), 0755u);
        }
    }
}

TEST(StoreSave, ExistingFolderAndFileModes)
{
    TempHome home;
    QDir().mkpath(Store::folder());
    ASSERT_EQ(::chmod(QFile::encodeName(Store::folder()).constData(), 0750), 0);
    writeRaw(Store::file(), Store::encode({pair("old", 'o', "d")}));
    ASSERT_EQ(::chmod(QFile::encodeName(Store::file()).constData(), 0644), 0);

    const QList<SavedPair> pairs{pair("new", 'n', "d")};
    Store::save(pairs);
    // An existing folder keeps its mode, while the file is brought back to 0600 from 0644.
    EXPECT_EQ(modeOf(Store::folder()), 0750u); // an existing folder keeps its mode
    EXPECT_EQ(modeOf(Store::file()), 0600u);
    expectSame(Store::read(), pairs);
}

TEST(StoreSave, DamagedFileIsKeptAside)
{
    const QByteArray k = goodKey;
    const struct {
        const char *name;
        QByteArray damaged;
    } cases[] = {
        {"not JSON", "{{{ half written"},
        {"partly valid", R"([{"id":"p1","key":")" + k + R"(","device":"d"},{"id":"p2"}])"},
        {"bad key", R"([{"id":"p1","key":"***","device":"d"}])"},
        {"empty file", ""},
    };
    // The aside name is pairs.json.unreadable- and a UTC stamp: 8 date digits, T, 6 time digits,
    // Z.
    const QRegularExpression asideName(QStringLiteral("^pairs\\.json\\.unreadable-\\d{8}T\\d{6}Z$"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        writeRaw(Store::file(), c.damaged);
        // The damaged file is made 0644 first, so the 0600 check below shows that save set the
        // copy's mode.
        ASSERT_EQ(::chmod(QFile::encodeName(Store::file()).constData(), 0644), 0);

        const QList<SavedPair> pairs{pair("fresh", 'f', "iPhone")};
        Store::save(pairs);

        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(asideName.match(aside[0]).hasMatch()) << aside[0].toStdString();
        const QString asidePath = Store::folder() + "/" + aside[0];
        // The copy keeps the damaged bytes unchanged; save does not repair them.
        EXPECT_EQ(contents(asidePath), c.damaged);
        EXPECT_EQ(modeOf(asidePath), 0600u);
        expectSame(Store::read(), pairs);
        EXPECT_EQ(modeOf(Store::file()), 0600u);
    }
}

TEST(StoreSave, ReadableOrAbsentFileIsNotMovedAside)
{
    const struct {
        const char *name;
        std::optional<QByteArray> before;
    } cases[] = {
        {"absent", std::nullopt},
        {"valid list", Store::encode({pair("old", 'o', "d")})},
        {"valid empty list", QByteArray("[]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.before) writeRaw(Store::file(), *c.before);
        Store::save({pair("new", 'n', "d")});
        EXPECT_TRUE(asideFiles().isEmpty());
        EXPECT_EQ(Store::read().size(), 1);
    }
}

TEST(StoreSave, SecondDamageInTheSameSecondKeepsBoth)
{
    TempHome home;
    writeRaw(Store::file(), "first damage");
    Store::save({pair("a", 'a', "d")});
    writeRaw(Store::file(), "second damage");
    Store::save({pair("b", 'b', "d")});
    QList<QByteArray> kept;
    for (const QString &name : asideFiles()) kept.append(contents(Store::folder() + "/" + name));
    // Directory listing order is not fixed, so the contents are sorted before they are compared.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"first damage", "second damage"}));
}

TEST(StoreSave, FailuresCarryThePlatformText)
{
    TempHome home;
    // The folder's place is taken by a plain file.
    writeRaw(Store::folder(), "not a folder");
    try {
        Store::save({pair("p", 'k', "d")});
        FAIL() << "save did not fail";
    } catch (const LinkError &e) {
        // LinkError's description must be the platform text for the errno, as qt_error_string
        // gives it.
        EXPECT_EQ(e.description(), qt_error_string(ENOTDIR));
    }
    // The failed save must leave the blocking file as it found it.
    EXPECT_EQ(contents(Store::folder()), "not a folder");
    EXPECT_TRUE(Store::read().isEmpty());
}

// ---- removing ----------------------------------------------------------------

// Every entry under path, relative to it, without following links.
QStringList entriesUnder(const QString &path)
{
    QStringList names;
    // Without QDirIterator::FollowSymlinks, links are listed but never entered, so the walk stays
    // inside path.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(path).relativeFilePath(it.next());
    // The names are sorted so that the lists compare without regard to walk order.
    names.sort();
    return names;
}

void makeLink(const QString &target, const QString &link)
{
    // ASSERT stops only this helper; the test goes on, but the expected entries will then differ.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

TEST(StoreRemove, FileAndSetAsideCopiesOnly)
{
    // Left alone in every case: other files of the folder, names that only
    // look alike, and copies anywhere but the folder itself.
    const QStringList others{"link.log", "bin/quillora-link", "pairs.json.bak", "pairs.json.unreadable",
                             "old-pairs.json.unreadable-1", "sub/pairs.json.unreadable-1", "pairs.jsonx.unreadable-1"};
    const struct {
        const char *name;
        std::function<void(const QString &folder, const QString &outside)> prepare;
        QStringList kept;        // beyond the others
        bool fails;
    } cases[] = {
        {"file and copies",
         [](const QString &folder, const QString &) {
             writeRaw(folder + "/pairs.json", "[]");
             writeRaw(folder + "/pairs.json.unreadable-20250101T000000Z", "damaged");
             writeRaw(folder + "/pairs.json.unreadable-20250101T000000Z-1", "damaged again");
         },
         {}, false},
        {"copies without the file",
         [](const QString &folder, const QString &) { writeRaw(folder + "/pairs.json.unreadable-x", "damaged"); }, {}, false},
        {"copy that is a link to a file outside",
         [](const QString &folder, const QString &outside) { makeLink(outside + "/secret", folder + "/pairs.json.unreadable-l"); },
         {}, false},
        {"copy that is a link to a folder outside",
         [](const QString &folder, const QString &outside) { makeLink(outside, folder + "/pairs.json.unreadable-d"); }, {}, false},
        {"the file is a link to a file outside",
         [](const QString &folder, const QString &outside) { makeLink(outside + "/secret", folder + "/pairs.json"); }, {}, false},
        {"dangling link",
         [](const QString &folder, const QString &) { makeLink("/nowhere/at/all", folder + "/pairs.json.unreadable-n"); }, {}, false},
        {"empty folder in a copy's place",
         [](const QString &folder, const QString &) { QDir().mkpath(folder + "/pairs.json.unreadable-e"); }, {}, false},
        {"folder with a file in a copy's place",
         [](const QString &folder, const QString &) { writeRaw(folder + "/pairs.json.unreadable-f/inside", "x"); },
         {"pairs.json.unreadable-f", "pairs.json.unreadable-f/inside"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString folder = Store::folder();
        for (const QString &other : others) writeRaw(folder + "/" + other, "keep");
        const QString outside = home.path() + "/outside";
        writeRaw(outside + "/secret", "not ours");
        writeRaw(outside + "/pairs.json.unreadable-o", "not ours either");
        c.prepare(folder, outside);

        // removeAll returns one "path: reason" text for each entry it could not remove, and an
        // empty list when all went well.
        const QStringList failures = Store::removeAll();
        EXPECT_EQ(failures.size(), c.fails ? 1 : 0) << failures.join('\n').toStdString();
        if (c.fails && !failures.isEmpty()) {
            EXPECT_TRUE(failures[0].startsWith(folder + "/pairs.json.unreadable-f: ")) << failures[0].toStdString();
        }
        // bin and sub are folders that writeRaw made for the nested names in others.
        QStringList kept = others + c.kept + QStringList{"bin", "sub"};
        kept.sort();
        EXPECT_EQ(entriesUnder(folder), kept);
        // Links are removed as links: nothing outside the folder changes, not even a file outside
        // that has a copy's name.
        EXPECT_EQ(entriesUnder(outside), (QStringList{"pairs.json.unreadable-o", "secret"}));
        EXPECT_EQ(contents(outside + "/secret"), "not ours");
    }
}

TEST(StoreRemove, NothingToRemove)
{
    TempHome home;
    // A missing folder is not a failure.
    EXPECT_TRUE(Store::removeAll().isEmpty());  // no folder
    QDir().mkpath(Store::folder());
    EXPECT_TRUE(Store::removeAll().isEmpty());  // empty folder
    // Only the file and its copies go; the folder itself stays.
    EXPECT_TRUE(QFileInfo(Store::folder()).isDir());
}

// What save set aside goes with the file, keys and all.
TEST(StoreRemove, AfterSaveSetDamagedFilesAside)
{
    TempHome home;
    const QByteArray key = QByteArray(32, '\x42').toBase64();
    // The first file lacks device, and the second is cut short, so both saves set a copy aside.
    writeRaw(Store::file(), R"([{"id":"a","key":")" + key + R"("}])");
    Store::save({pair("b", 'b', "d")});
    writeRaw(Store::file(), R"([{"id":"c","key":")" + key + R"(",)");
    Store::save({pair("d", 'd', "d")});
    ASSERT_EQ(asideFiles().size(), 2);
    EXPECT_TRUE(Store::removeAll().isEmpty());
    // After removeAll the folder holds nothing at all, so no key from the damaged copies is left.
    EXPECT_TRUE(QDir(Store::folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(StoreSave, FolderFollowsTheEnvironment)
{
    TempHome first;
    Store::save({pair("one", '1', "d")});
    {
        TempHome second;
        // Store::folder() follows whichever data home the environment names at the time of the
        // call.
        EXPECT_TRUE(Store::folder().startsWith(second.dataHome()));
        EXPECT_TRUE(Store::read().isEmpty());
    }
    // Once the inner home is gone, the folder and its saved pair are the first home's again.
    EXPECT_TRUE(Store::folder().startsWith(first.dataHome()));
    EXPECT_EQ(Store::read().size(), 1);
}

} // namespace

namespace {

// ---- replacing a file that belongs to someone else ----------------------------

TEST(StoreReplace, KeepingFollowsLinksAndKeepsTheMode)
{
    struct Case {
        const char *name;
        // The make function builds dir/f; written is the path, under dir, that must receive the
        // bytes.
        std::function<void(const QString &dir)> make;  // makes dir/f
        const char *written;                            // the file that gets the bytes, under dir
        unsigned mode;
        int error;
    };
    // In keeping mode, replaceFile writes through any chain of links to the final target, keeps
    // that target's mode, and uses 0640 only for a file it creates. It returns 0 on success or an
    // errno value such as ELOOP.
    const Case cases[] = {
        {"new file", [](const QString &) {}, "f", 0640, 0},
        {"plain file keeps its mode",
         [](const QString &d) {
             writeRaw(d + "/f", "old");
             ::chmod(QFile::encodeName(d + "/f").constData(), 0604);
         },
         "f", 0604, 0},
        {"relative chain of links",
         [](const QString &d) {
             writeRaw(d + "/real/target", "old");
             ::chmod(QFile::encodeName(d + "/real/target").constData(), 0600);
             // Relative links resolve from their own folder: f points to real/link2, and
             // real/link2 points to target beside it.
             makeLink("real/link2", d + "/f");
             makeLink("target", d + "/real/link2");
         },
         "real/target", 0600, 0},
        {"dangling link: its target is made", [](const QString &d) { makeLink(d + "/made", d + "/f"); }, "made", 0640, 0},
        {"link loop", [](const QString &d) { makeLink("f", d + "/f"); }, nullptr, 0, ELOOP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString dir = home.path();
        c.make(dir);
        // Keeping mode must leave a link at f if there was one there before.
        const bool wasLink = QFileInfo(dir + "/f").isSymLink();
        EXPECT_EQ(Store::replaceFile(dir + "/f", "new", 0640, Store::Replace::keeping), c.error);
        // The loop case writes nothing, so there is nothing to read back.
        if (!c.written) continue;
        EXPECT_EQ(contents(dir + '/' + c.written), "new");
        EXPECT_EQ(modeOf(dir + '/' + c.written), c.mode);
        EXPECT_EQ(QFileInfo(dir + "/f").isSymLink(), wasLink);
    }
}

TEST(StoreReplace, FreshReplacesALinkItselfWithTheGivenMode)
{
    TempHome home;
    const QString dir = home.path();
    writeRaw(dir + "/elsewhere", "keep");
    makeLink(dir + "/elsewhere", dir + "/f");
    // The mode is exact even under a umask that would take bits away.
    const mode_t umask = ::umask(0077);
    // Umask 0077 alone would give 0700; the check for 0755 shows the mode is set exactly.
    EXPECT_EQ(Store::replaceFile(dir + "/f", "new", 0755), 0);
    ::umask(umask);
    EXPECT_FALSE(QFileInfo(dir + "/f").isSymLink());
    EXPECT_EQ(contents(dir + "/f"), "new");
    EXPECT_EQ(modeOf(dir + "/f"), 0755u);
    EXPECT_EQ(contents(dir + "/elsewhere"), "keep");
}

} // namespace
