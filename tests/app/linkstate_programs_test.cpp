// The AI programs and the MCP entry: the installed tool, the scan, and what
// Claude Desktop's and Codex's files hold after an install or a removal, read
// back with real parsers (JSON here, Python's tomllib for TOML).
#include "app/linkstate.h"
#include "app/mcp_entry.h"
#include "link/store.h"
#include "support/testing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::contents;
using testing_support::modeOf;
using testing_support::TempHome;
using testing_support::writeRaw;
using Kind = AIProgram::Kind;

// The bytes of a plain file; empty for anything else (reading a pipe would
// wait for a writer).
QByteArray fileBytes(const QString &path)
{
    // lstat does not follow a link, and only a regular file is read; a pipe or folder gives empty
    // bytes, so checking before and after never blocks on a pipe.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return contents(path);
}

// The notes the scan attaches to the first and second program; a successful install appends the
// program's note after its own success text.
const QString claudeNote = QStringLiteral("ติดตั้งแล้วให้ปิด Claude (Ctrl+Q) แล้วเปิดใหม่ 1 ครั้ง");
const QString codexNote = QStringLiteral("ยังไม่ได้ทดสอบกับ Codex จริง");

// These helpers build each expected note from the same pieces the model uses, so a test compares
// the whole text, including the program's name and the file path.
QString installed(const QString &name, const QString &note)
{
    return QStringLiteral("ติดตั้งให้ ") + name + QStringLiteral(" แล้ว · ") + note;
}
QString installFailed(const QString &name, const QString &reason)
{
    return QStringLiteral("ติดตั้งให้ ") + name + QStringLiteral(" ไม่ได้: ") + reason;
}
QString removed(const QString &name) { return QStringLiteral("เอาออกจาก ") + name + QStringLiteral(" แล้ว"); }
QString unreadable(const QString &program, const QString &file)
{
    return QStringLiteral("อ่านไฟล์ตั้งค่าของ ") + program + QStringLiteral(" ไม่ได้ จึงไม่ได้แก้ (") + file + u')';
}

// Sets one environment variable for a test (unset when value is null) and
// puts the old value back.
class EnvVar {
public:
    // The old value is read before setting, so the destructor can put it back; qgetenv gives a
    // null array for an unset variable, and set() then unsets it again.
    EnvVar(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name))
    {
        set(value);
    }
    ~EnvVar() { set(m_old); }
    void set(const QByteArray &value) const
    {
        // Only a null array unsets the variable; an empty but non-null array sets it to the empty
        // string.
        if (value.isNull()) qunsetenv(m_name); else qputenv(m_name, value);
    }

private:
    const char *m_name;
    QByteArray m_old;
};

QByteArray bytes(const char *text) { return QByteArray(text); }

// Parses JSON keeping key order, so a dump shows the file's own order.
std::string ordered(const QByteArray &text)
{
    // Exceptions are off, so text that is not JSON gives a discarded value; the prefix keeps the
    // raw text in the dump, so a failed comparison shows what the file held.
    const Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    return value.is_discarded() ? std::string("(not JSON) ") + text.toStdString() : value.dump();
}

// Runs python3 with a script and arguments; its standard output, or a
// failure of the test when it does not end well within the limit.
QByteArray python(const QString &script, const QStringList &args)
{
    QProcess p;
    // With -c the script runs inline, and the arguments after it reach the script as sys.argv[1:].
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    // After 30 seconds without an end the process is killed and given 5 more seconds to finish;
    // the failure is recorded without stopping the test, and the empty output makes the caller's
    // parse fail.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "python3 did not end";
        return {};
    }
    // A non-zero exit is reported with the script's standard error, but the standard output is
    // still returned to the caller.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Members are built in order: the temporary home first, then both variables pointing into it, then
// the model, so any path the model takes from them lies inside the temporary home; destruction
// runs the other way, so the variables are restored after the model is gone.
class Programs : public ::testing::Test {
public:
    TempHome home;
    EnvVar configHome{"XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8()};
    EnvVar codexHome{"CODEX_HOME", (home.path() + QStringLiteral("/codex")).toUtf8()};
    LinkState state;

    QString claudeDir() const { return home.path() + QStringLiteral("/config/Claude"); }
    QString claudeFile() const { return claudeDir() + QStringLiteral("/claude_desktop_config.json"); }
    QString codexDir() const { return home.path() + QStringLiteral("/codex"); }
    QString codexFile() const { return codexDir() + QStringLiteral("/config.toml"); }
    // The installed tool's path comes from the model itself; a later test shows it lies under the
    // store folder in bin.
    QString tool() const { return LinkState::bridge(); }

    // An installed tool, as the window's start would have left it.
    void placeTool()
    {
        // Any executable file at the tool's path counts as installed; without it an install fails
        // before touching a settings file, as the test without the tool shows.
        writeRaw(tool(), "#!/bin/sh\n");
        ASSERT_EQ(::chmod(QFile::encodeName(tool()).constData(), 0755), 0);
    }
    void makeDirs()
    {
        QDir().mkpath(claudeDir());
        QDir().mkpath(codexDir());
    }
    // Every call rescans, so the record reflects the files as they are now; the scan always lists
    // the JSON program first and the TOML program second.
    AIProgram program(Kind kind)
    {
        state.findPrograms();
        return state.programs().at(kind == Kind::claudeDesktop ? 0 : 1);
    }
    // The backup copies beside file.
    static QStringList backups(const QString &file)
    {
        const QFileInfo info(file);
        // Backups are matched by the file's name plus the backup suffix; QDir::System also lists
        // pipes and other special files, so a backup of any kind is counted.
        return QDir(info.absolutePath())
            .entryList({info.fileName() + QStringLiteral(".before-quillora-link-*")}, QDir::Files | QDir::System);
    }
    static QString backupPath(const QString &file)
    {
        const QStringList names = backups(file);
        // The path is given only when exactly one backup exists; with none or several it is empty,
        // so a test expecting one copy cannot read the wrong one.
        return names.size() == 1 ? QFileInfo(file).absolutePath() + u'/' + names.first() : QString();
    }
    // The Claude entry for the installed tool, as JSON text.
    std::string entryJson() const
    {
        // The expected entry: the tool's path as UTF-8 JSON text for the command, and an empty
        // argument list.
        return Json{{"command", JsonText::utf8(tool())}, {"args", Json::array()}}.dump();
    }
};

// ---- the installed tool ----

TEST_F(Programs, ToolCopyFollowsTheCarriedOneAndIsNeverHalfWritten)
{
    struct Case {
        const char *name;
        // The mode fields hold the permission bits; 0 stands with a missing file, as the first and
        // last cases show.
        std::optional<QByteArray> before;  // the installed file, none when missing
        unsigned beforeMode;
        bool carried;                      // the carried copy exists
        bool written;
        QByteArray after;                  // empty: no installed file
        unsigned afterMode;
    };
    // The string is split after \x7f so the hex escape does not swallow the following E and F, and
    // the explicit length keeps the bytes after the embedded zero, so only a byte-exact copy
    // compares equal.
    const QByteArray tool = QByteArray("\x7f" "ELF the tool\0with a zero", 24);
    // A copy is made when the installed file is missing or differs; equal bytes are left alone
    // with their mode, and with nothing carried the installed file, or its absence, stays as it
    // was.
    const Case cases[] = {
        {"missing", std::nullopt, 0, true, true, tool, 0755},
        {"different bytes", bytes("old tool"), 0644, true, true, tool, 0755},
        {"same bytes keep their mode", tool, 0700, true, false, tool, 0700},
        {"nothing carried", bytes("old tool"), 0644, false, false, bytes("old tool"), 0644},
        {"nothing carried, nothing installed", std::nullopt, 0, false, false, QByteArray(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary home, so the target path, taken from the model for that
        // home, starts without a file.
        TempHome fresh;
        const QString source = fresh.path() + QStringLiteral("/app/quillora-link");
        const QString target = LinkState::bridge();
        if (c.carried) writeRaw(source, tool);
        if (c.before) {
            writeRaw(target, *c.before);
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.beforeMode), 0);
        }
        // installTool reports whether it wrote; in the equal-bytes case it reports false and the
        // 0700 mode survives.
        EXPECT_EQ(McpEntry::installTool(source, target), c.written);
        EXPECT_EQ(contents(target), c.after);
        EXPECT_EQ(modeOf(target), c.afterMode);
        // No temporary copy stays beside it.
        const QStringList left = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::System);
        // Only the installed name may be left in the folder, or nothing at all, so any temporary
        // file used while writing must be gone when installTool returns.
        EXPECT_EQ(left, c.after.isEmpty() ? QStringList() : QStringList{QStringLiteral("quillora-link")});
    }
}

TEST_F(Programs, ToolLiesBesideThePairingFileWhoseFolderKeepsItsMode)
{
    EXPECT_EQ(LinkState::bridge(), Store::folder() + QStringLiteral("/bin/quillora-link"));
    const QString source = home.path() + QStringLiteral("/app/quillora-link");
    writeRaw(source, "tool");
    ASSERT_TRUE(McpEntry::installTool(source, LinkState::bridge()));
    // Installing creates the bin folder under the store folder, but the store folder itself stays
    // at 0700.
    EXPECT_EQ(modeOf(Store::folder()), 0700u);
    EXPECT_EQ(contents(Store::folder() + QStringLiteral("/bin/quillora-link")), "tool");
}

// ---- the scan ----

TEST_F(Programs, ScanGivesBothProgramsInOrderWithTheirFilesAndNotes)
{
    QSignalSpy changed(&state, &LinkState::programsChanged);
    state.findPrograms();
    ASSERT_EQ(state.programs().size(), 2);
    const AIProgram &claude = state.programs()[0];
    const AIProgram &codex = state.programs()[1];
    EXPECT_EQ(claude.kind, Kind::claudeDesktop);
    EXPECT_EQ(claude.name, QStringLiteral("Claude Desktop"));
    // The file is held as a URL; toLocalFile turns it back into the path the test compares with.
    EXPECT_EQ(claude.file.toLocalFile(), claudeFile());
    EXPECT_EQ(claude.note, claudeNote);
    EXPECT_EQ(codex.kind, Kind::codex);
    EXPECT_EQ(codex.name, QStringLiteral("Codex (OpenAI)"));
    EXPECT_EQ(codex.file.toLocalFile(), codexFile());
    EXPECT_EQ(codex.note, codexNote);
    // One assignment per scan, told even when nothing changed.
    state.findPrograms();
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Programs, ScanTellsPresenceAndEntryByEachProgramsRules)
{
    struct Case {
        const char *name;
        std::function<void(Programs &)> setup;
        bool claudePresent, claudeInstalled, codexPresent, codexInstalled;
    };
    // Presence follows the program's folder: it is present when the folder exists, even with no
    // settings file.
    const Case cases[] = {
        {"nothing there", [](Programs &) {}, false, false, false, false},
        {"folders without files", [](Programs &t) { t.makeDirs(); }, true, false, true, false},
        {"entries of any value, a quoted TOML key",
         [](Programs &t) {
             // For JSON any value under the entry's key counts, even null; for TOML a quoted key
             // names the same table as a bare one.
             writeRaw(t.claudeFile(), R"({"mcpServers": {"quillora-ios": null}})");
             writeRaw(t.codexFile(), "[mcp_servers.\"quillora-ios\"]\n");
         },
         true, true, true, true},
        {"TOML entry made by a sub-table alone", [](Programs &t) { writeRaw(t.codexFile(), "[mcp_servers.quillora-ios.env]\n"); },
         false, false, true, true},
        {"entry name elsewhere only",
         [](Programs &t) {
             writeRaw(t.claudeFile(), R"({"quillora-ios": {}, "mcpServers": {"other": {}}})");
             // A similar name, a commented-out header and the header text inside a string value
             // must not count as the entry.
             writeRaw(t.codexFile(), "[mcp_servers.quillora-ios-old]\n# [mcp_servers.quillora-ios]\n"
                                     "x = \"[mcp_servers.quillora-ios]\"\n");
         },
         true, false, true, false},
        {"Codex header twice: not TOML",
         [](Programs &t) { writeRaw(t.codexFile(), "[mcp_servers.quillora-ios]\n[mcp_servers.quillora-ios]\n"); },
         false, false, true, false},
        {"servers not an object, Codex not UTF-8",
         [](Programs &t) {
             writeRaw(t.claudeFile(), R"({"mcpServers": ["quillora-ios"]})");
             // The JSON entry counts only when the servers value is an object, and a TOML file
             // whose bytes are not valid UTF-8 is not read as holding the entry.
             writeRaw(t.codexFile(), "\xff\xfe[mcp_servers.quillora-ios]\n");
         },
         true, false, true, false},
        {"top level not an object", [](Programs &t) { writeRaw(t.claudeFile(), R"([{"mcpServers": {"quillora-ios": {}}}])"); },
         true, false, false, false},
        {"not JSON", [](Programs &t) { writeRaw(t.claudeFile(), R"({"mcpServers": {"quillora-ios": {}})"); }, true, false,
         false, false},
        {"default places under the home folder",
         [](Programs &t) {
             // With both variables unset the model falls back to .config/Claude and .codex under
             // the home folder; the case's own EnvVars below put the values back when the
             // iteration ends.
             qunsetenv("XDG_CONFIG_HOME");
             qunsetenv("CODEX_HOME");
             writeRaw(t.home.path() + QStringLiteral("/.config/Claude/claude_desktop_config.json"),
                      R"({"mcpServers": {"quillora-ios": {}}})");
             writeRaw(t.home.path() + QStringLiteral("/.codex/config.toml"), "[mcp_servers.quillora-ios]\n");
         },
         true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting both variables inside the loop means each case starts from the fixture's values,
        // even after a case unset them.
        EnvVar config{"XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8()};
        EnvVar codex{"CODEX_HOME", (home.path() + QStringLiteral("/codex")).toUtf8()};
        // Both folders are wiped so one case's files never leak into the next.
        QDir(claudeDir()).removeRecursively();
        QDir(codexDir()).removeRecursively();
        c.setup(*this);
        state.findPrograms();
        ASSERT_EQ(state.programs().size(), 2);
        EXPECT_EQ(state.programs()[0].present, c.claudePresent);
        EXPECT_EQ(state.programs()[0].installed, c.claudeInstalled);
        EXPECT_EQ(state.programs()[1].present, c.codexPresent);
        EXPECT_EQ(state.programs()[1].installed, c.codexInstalled);
    }
}

TEST_F(Programs, SampleDataScansThePrograms)
{
    makeDirs();
    // Loading the sample data scans the programs too, with no separate findPrograms call.
    state.loadSample();
    ASSERT_EQ(state.programs().size(), 2);
    EXPECT_TRUE(state.programs()[0].present);
}

TEST_F(Programs, ActionsTakeTheRecordStraightFromTheList)
{
    // The views hand over a record of programs itself, which each action's
    // rescan replaces.
    makeDirs();
    placeTool();
    state.findPrograms();
    state.install(state.programs()[1]);
    EXPECT_EQ(state.programNote(), installed(QStringLiteral("Codex (OpenAI)"), codexNote));
    EXPECT_TRUE(state.programs()[1].installed);
    // The install above rescanned, so programs()[1] is now the new record, which already shows the
    // entry as installed.
    state.remove(state.programs()[1]);
    EXPECT_EQ(state.programNote(), removed(QStringLiteral("Codex (OpenAI)")));
    EXPECT_FALSE(state.programs()[1].installed);
}

// ---- Claude Desktop ----

TEST_F(Programs, ClaudeInstallSetsTheEntryAndKeepsEverythingElseInOrder)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> before;
        // The file is compared after parsing, so only values and key order count; a new servers
        // key goes after the existing keys, while a replaced entry keeps its place.
        const char *after;  // @E@ stands for the entry
        // No backup is made when there was no file before.
        int backups;
    };
    // Numbers keep their value though not their spelling: 1e2 comes back as 100.0, -2.5E-3 as
    // -0.0025, and -0.0, the largest unsigned and the smallest signed 64-bit values stay exact.
    const Case cases[] = {
        {"no folder, no file", std::nullopt, R"({"mcpServers":{"quillora-ios":@E@}})", 0},
        {"other servers and keys, old entry replaced in place",
         bytes(R"({"z":1,"mcpServers":{"b":{"command":"/b","args":["-v"],"env":{"TOKEN":"s3cr/et"}},)"
               R"("quillora-ios":{"command":"/old","env":{}},"a":{"command":"/a"}},"globalShortcut":"Ctrl+Space"})"),
         R"({"z":1,"mcpServers":{"b":{"command":"/b","args":["-v"],"env":{"TOKEN":"s3cr/et"}},)"
         R"("quillora-ios":@E@,"a":{"command":"/a"}},"globalShortcut":"Ctrl+Space"})",
         1},
        {"servers not an object", bytes(R"({"mcpServers":"oops","b":[true,null,1.5]})"),
         R"({"mcpServers":{"quillora-ios":@E@},"b":[true,null,1.5]})", 1},
        {"no servers yet", bytes(R"({"b":"ไทย"})"), R"({"b":"ไทย","mcpServers":{"quillora-ios":@E@}})", 1},
        // Spelt another way, each value stays the same.
        {"numbers at the edges of what is kept",
         bytes(R"({"n":1e2,"u":18446744073709551615,"i":-9223372036854775808,"f":0.1,"e":-2.5E-3,"z":-0.0})"),
         R"({"n":100.0,"u":18446744073709551615,"i":-9223372036854775808,"f":0.1,"e":-0.0025,"z":-0.0,)"
         R"("mcpServers":{"quillora-ios":@E@}})",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(claudeDir()).removeRecursively();
        placeTool();
        if (c.before) writeRaw(claudeFile(), *c.before);
        // An existing file must keep its mode; a file the install creates is expected to be 0600.
        const unsigned mode = c.before ? modeOf(claudeFile()) : 0600;
        state.install(program(Kind::claudeDesktop));
        EXPECT_EQ(state.programNote(), installed(QStringLiteral("Claude Desktop"), claudeNote));
        const QByteArray after = contents(claudeFile());
        // The placeholder is swapped for the expected entry's JSON text before both sides are
        // parsed and dumped in key order.
        EXPECT_EQ(ordered(after), ordered(QByteArray(c.after).replace("@E@", QByteArray::fromStdString(entryJson()))));
        // Slashes stay as they are; the file is pretty-printed.
        EXPECT_TRUE(after.contains(tool().toUtf8())) << after.toStdString();
        EXPECT_TRUE(after.contains('\n'));
        EXPECT_EQ(backups(claudeFile()).size(), c.backups);
        // The backup must hold the exact original bytes, not a reformatted copy.
        if (c.before && c.backups == 1) {
            EXPECT_EQ(contents(backupPath(claudeFile())), *c.before);
        }
        EXPECT_TRUE(state.programs()[0].installed);
        EXPECT_EQ(modeOf(claudeFile()), mode);
    }
}

TEST_F(Programs, ClaudeFileThatCannotBeUsedIsNeverTouched)
{
    struct Case {
        const char *name;
        // Each case builds a settings file the install must refuse, from an empty file to special
        // files and JSON whose rewrite would change a value.
        std::function<void(const QString &)> make;
        // The remove refuses it too; otherwise it finds nothing to remove.
        bool removeRefused = false;
    };
    const Case cases[] = {
        {"empty", [](const QString &f) { writeRaw(f, ""); }},
        {"array", [](const QString &f) { writeRaw(f, R"([{"mcpServers":{}}])"); }},
        {"not JSON", [](const QString &f) { writeRaw(f, R"({"mcpServers": {)"); }},
        {"not UTF-8", [](const QString &f) { writeRaw(f, "{\"a\": \"\xff\"}"); }},
        // There, but not readable as a file: it must not count as empty.
        {"a pipe", [](const QString &f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f).constData(), 0600), 0); }},
        {"a folder", [](const QString &f) { QDir().mkpath(f); }},
        // A rewrite would change or lose a value.
        {"an integer beyond 64 bits",
         [](const QString &f) { writeRaw(f, R"({"mcpServers":{"quillora-ios":{}},"id":123456789012345678901234567890})"); },
         true},
        {"more digits than a double holds",
         [](const QString &f) { writeRaw(f, R"({"mcpServers":{},"x":[0.10000000000000000001]})"); }, true},
        // Not JSON to the parser at all, so nothing for the remove to take.
        {"beyond a double", [](const QString &f) { writeRaw(f, R"({"mcpServers":{"quillora-ios":{}},"x":1e400})"); }},
        {"mcpServers twice",
         [](const QString &f) {
             writeRaw(f, R"({"mcpServers":{"github":{"command":"gh"}},"mcpServers":{"quillora-ios":{}}})");
         },
         true},
        {"a key twice deeper down",
         [](const QString &f) { writeRaw(f, R"({"mcpServers":{"a":{"env":{"K":"1","K":"2"}}}})"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(claudeDir()).removeRecursively();
        QDir().mkpath(claudeDir());
        placeTool();
        c.make(claudeFile());
        const AIProgram claude = program(Kind::claudeDesktop);
        // fileBytes rather than contents, so a pipe is never opened for reading and a folder gives
        // empty bytes.
        const QByteArray before = fileBytes(claudeFile());
        // The file's type is kept so the test can see that a pipe or folder was not replaced by a
        // regular file.
        const unsigned fileType = [&] {
            struct stat st {};
            ::lstat(QFile::encodeName(claudeFile()).constData(), &st);
            return unsigned(st.st_mode & S_IFMT);
        }();
        // The spy starts after program() has scanned, so a count of zero shows a refused install
        // does no rescan.
        QSignalSpy rescans(&state, &LinkState::programsChanged);
        state.install(claude);
        // The note names the program and the full path of the file it refused.
        EXPECT_EQ(state.programNote(), unreadable(QStringLiteral("Claude"), claudeFile()));
        EXPECT_EQ(fileBytes(claudeFile()), before);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(claudeFile()).constData(), &st), 0);
        EXPECT_EQ(unsigned(st.st_mode & S_IFMT), fileType);
        EXPECT_TRUE(backups(claudeFile()).isEmpty());
        EXPECT_EQ(rescans.count(), 0);

        // Where the file does not parse as a JSON object at all, remove finds nothing and reports
        // removal without writing; where it parses but a rewrite would lose something, remove
        // refuses with the same note as install.
        state.remove(claude);
        EXPECT_EQ(state.programNote(), c.removeRefused ? unreadable(QStringLiteral("Claude"), claudeFile())
                                                       : removed(QStringLiteral("Claude Desktop")));
        EXPECT_EQ(fileBytes(claudeFile()), before);
        EXPECT_TRUE(backups(claudeFile()).isEmpty());
    }
}

TEST_F(Programs, ClaudeRemoveTakesOnlyTheEntry)
{
    struct Case {
        const char *name;
        // Each case starts with no folder, then writes the file only when the case has one.
        std::optional<QByteArray> before;
        std::optional<const char *> after;  // none: the bytes stay as they were
        int backups;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt, 0},
        {"entry among others", bytes(R"({"x":1,"mcpServers":{"a":{"command":"/a"},"quillora-ios":{"command":"/q"}}})"),
         R"({"x":1,"mcpServers":{"a":{"command":"/a"}}})", 1},
        {"only the entry: an empty object stays", bytes(R"({"mcpServers":{"quillora-ios":{}},"y":2})"),
         R"({"mcpServers":{},"y":2})", 1},
        {"no entry: rewritten with the same content", bytes(R"({"mcpServers":{"a":{}},"k":"v/w"})"),
         R"({"mcpServers":{"a":{}},"k":"v/w"})", 1},
        {"servers not an object", bytes(R"({"mcpServers":[1]})"), std::nullopt, 0},
        {"no servers", bytes(R"({"quillora-ios":{}})"), std::nullopt, 0},
        {"top level an array", bytes(R"([{"mcpServers":{"quillora-ios":{}}}])"), std::nullopt, 0},
        {"not JSON", bytes("{"), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(claudeDir()).removeRecursively();
        if (c.before) writeRaw(claudeFile(), *c.before);
        state.remove(program(Kind::claudeDesktop));
        EXPECT_EQ(state.programNote(), removed(QStringLiteral("Claude Desktop")));
        // With no file, remove creates neither the file nor its folder.
        if (!c.before) {
            EXPECT_FALSE(QFileInfo::exists(claudeDir()));
        } else if (c.after) {
            EXPECT_EQ(ordered(contents(claudeFile())), ordered(*c.after));
        } else {
            EXPECT_EQ(contents(claudeFile()), *c.before);
        }
        EXPECT_EQ(backups(claudeFile()).size(), c.backups);
        // The backup holds the bytes from before the remove.
        if (c.backups == 1) {
            EXPECT_EQ(contents(backupPath(claudeFile())), *c.before);
        }
        EXPECT_FALSE(state.programs()[0].installed);
    }
}

// ---- Codex ----

TEST_F(Programs, CodexInstallAndRemoveByteForByte)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> before;
        const char *afterInstall;  // @S@ stands for the section
        const char *afterRemove;   // the remove runs on the installed file
    };
    // Install appends a blank line and then the section; a last line without a line feed gets one
    // first, and after removal that added line feed stays, so "model" ends with a line feed.
    const Case cases[] = {
        {"no file", std::nullopt, "\n@S@", ""},
        {"empty file", bytes(""), "\n@S@", ""},
        {"one line without a line feed", bytes("model = \"o3\""), "model = \"o3\"\n\n@S@", "model = \"o3\"\n"},
        {"tables before", bytes("[mcp_servers.a]\ncommand = \"/a\"\n"),
         "[mcp_servers.a]\ncommand = \"/a\"\n\n@S@", "[mcp_servers.a]\ncommand = \"/a\"\n"},
        {"CRLF lines", bytes("a = 1\r\n[t]\r\nb = 2\r\n"), "a = 1\r\n[t]\r\nb = 2\r\n\n@S@",
         "a = 1\r\n[t]\r\nb = 2\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(codexDir()).removeRecursively();
        QDir().mkpath(codexDir());
        placeTool();
        if (c.before) writeRaw(codexFile(), *c.before);
        const QByteArray section = McpEntry::codexSection(tool());
        state.install(program(Kind::codex));
        EXPECT_EQ(state.programNote(), installed(QStringLiteral("Codex (OpenAI)"), codexNote));
        EXPECT_EQ(contents(codexFile()), QByteArray(c.afterInstall).replace("@S@", section));
        EXPECT_TRUE(state.programs()[1].installed);
        // An empty file counts as existing, so it is backed up; with no file there is nothing to
        // back up.
        EXPECT_EQ(backups(codexFile()).size(), c.before ? 1 : 0);
        if (c.before) {
            EXPECT_EQ(contents(backupPath(codexFile())), *c.before);
        }

        // A second install finds the entry and writes nothing.
        const QByteArray once = contents(codexFile());
        // Old backups are deleted so that any backup from the second install would show up.
        for (const QString &b : backups(codexFile())) QFile::remove(codexDir() + u'/' + b);
        state.install(program(Kind::codex));
        EXPECT_EQ(contents(codexFile()), once);
        EXPECT_TRUE(backups(codexFile()).isEmpty());

        state.remove(program(Kind::codex));
        EXPECT_EQ(state.programNote(), removed(QStringLiteral("Codex (OpenAI)")));
        EXPECT_EQ(contents(codexFile()), bytes(c.afterRemove));
        EXPECT_FALSE(state.programs()[1].installed);
    }
}

// Removal takes the entry's header, its keys and values, and its sub-tables wherever they are, and
// nothing else; with no entry, nothing is written and no backup is made.
TEST_F(Programs, CodexRemoveDropsEveryLineOfTheEntryAndNothingElse)
{
    struct Case {
        const char *name;
        const char *before;
        const char *after;  // null: nothing to remove, nothing written
    };
    const Case cases[] = {
        {"CRLF lines", "a = 1\r\n\r\n[mcp_servers.quillora-ios]\r\ncommand = \"/x\"\r\nargs = []\r\n[mcp_servers.o]\r\nc = 1\r\n",
         "a = 1\r\n\r\n[mcp_servers.o]\r\nc = 1\r\n"},
        {"spaces, a tab and a comment on the header", "[mcp_servers.quillora-ios] \t# mine\nx = 1\n[b]\n", "[b]\n"},
        {"indented headers; a comment before the next table is that table's",
         "  [mcp_servers.quillora-ios]\n  command = \"/x\"\n  # the entry's own\n  args = []\n\n"
         "  # github, for work\n  [mcp_servers.github]\n  command = \"gh\"\n",
         "\n  # github, for work\n  [mcp_servers.github]\n  command = \"gh\"\n"},
        {"sub-tables anywhere in the file",
         "[mcp_servers.quillora-ios]\ncommand = \"/x\"\n[k]\nb = 2\n\n[mcp_servers.quillora-ios.env]\n"
         "QUILLORA_LINK_DEVICE = \"iPhone\"\n",
         "[k]\nb = 2\n"},
        {"an inline entry", "[mcp_servers]\nquillora-ios = { command = \"/x\", args = [] }\ngithub.command = \"gh\"\n",
         "[mcp_servers]\ngithub.command = \"gh\"\n"},
        {"dotted keys with a value over lines",
         "model = \"o3\"\nmcp_servers.quillora-ios.command = \"/x\"\nmcp_servers.quillora-ios.args = [\n  \"-v\",\n]\n",
         "model = \"o3\"\n"},
        {"[[…]] elements", "[[mcp_servers.quillora-ios]]\ncommand = \"/x\"\n[[mcp_servers.quillora-ios]]\nc = 1\n[z]\n", "[z]\n"},
        {"a similar name", "[mcp_servers.quillora-ios-2]\nc = 1\n", nullptr},
        {"no entry", "x = 1\n", nullptr},
    };
    // One folder serves all cases, so each case first deletes the backups left by the one before.
    QDir().mkpath(codexDir());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &b : backups(codexFile())) QFile::remove(codexDir() + u'/' + b);
        writeRaw(codexFile(), c.before);
        state.remove(program(Kind::codex));
        EXPECT_EQ(state.programNote(), removed(QStringLiteral("Codex (OpenAI)")));
        // A null after means the bytes must stay exactly as written.
        EXPECT_EQ(contents(codexFile()).toStdString(), c.after ? c.after : c.before);
        EXPECT_EQ(backups(codexFile()).size(), c.after ? 1 : 0);
        if (c.after) {
            EXPECT_EQ(contents(backupPath(codexFile())), bytes(c.before));
        }
        EXPECT_FALSE(state.programs()[1].installed);
    }
}

// Each file as tomllib reads it: {"ok": value} or {"error": text}. Dates
// come out as text; keys compare in any order.
nlohmann::json tomlFiles(const QStringList &files)
{
    const QByteArray out = python(QStringLiteral(R"(
import json, sys, tomllib
def load(path):
    try:
        with open(path, "rb") as f: return {"ok": tomllib.load(f)}
    except Exception as e: return {"error": str(e)}
print(json.dumps([load(p) for p in sys.argv[1:]], default=str))
)"),
                                  files);
    // Exceptions are off, so output that is not JSON gives a discarded value, which the caller's
    // array check then fails.
    return nlohmann::json::parse(out.toStdString(), nullptr, false);
}

// The settings without the entry; an mcp_servers left empty is no setting.
nlohmann::json withoutEntry(nlohmann::json settings)
{
    // The entry is erased only when mcp_servers is a table; erasing a missing key changes nothing.
    if (settings.contains("mcp_servers") && settings["mcp_servers"].is_object()) {
        settings["mcp_servers"].erase("quillora-ios");
        // An empty mcp_servers is dropped so that a file where removal left an empty table
        // compares equal to one that never had it.
        if (settings["mcp_servers"].empty()) settings.erase("mcp_servers");
    }
    return settings;
}

TEST_F(Programs, CodexFilesAsPeopleWriteThemReadBackWithTomllib)
{
    // What an action comes to: written (with a backup), nothing to write,
    // or refused with the note's reason.
    enum Result { written, untouched, refused, notToml };
    struct Case {
        const char *name;
        const char *before;  // @T@ stands for the tool's path as a TOML string
        Result install;
        Result remove;
        const char *reason = "";  // refused: after "ไม่ได้: "; not TOML: the place in the note
    };
    const char *inlineServers = "mcp_servers เขียนเป็นตารางในบรรทัดเดียว ({…}) จึงแก้ให้อย่างปลอดภัยไม่ได้";
    const Case cases[] = {
        {"double-quoted key, Thai on the value's line",
         "[mcp_servers.\"quillora-ios\"]\ncommand = \"/เก่า/quillora-link\" # ของเดิม\nargs = [\"-v\"]\n"
         "[mcp_servers.github] # keep\ncommand = \"gh\"\n",
         written, written},
        {"single-quoted key, no args", "[mcp_servers.'quillora-ios']\ncommand = '/old'\n", written, written},
        {"spaces inside the brackets", "[ mcp_servers.quillora-ios ]\ncommand = \"/old\"\nargs = []\n", written, written},
        {"inline entry in [mcp_servers]",
         "[mcp_servers]\ngithub = { command = \"gh\" } # keep\nquillora-ios = { command = \"/old\", env = { A = \"1\" } }\n"
         "# keep: the next table's\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         written, written},
        {"dotted keys",
         "model = \"o3\"\nmcp_servers.quillora-ios.command = \"/old\"\nmcp_servers.github.command = \"gh\" # keep\n", written,
         written},
        {"indented following table",
         "[mcp_servers.quillora-ios]\ncommand = \"/old\"\n  # keep: github's\n  [mcp_servers.github]\n  command = \"gh\" # keep\n",
         written, written},
        {"indented entry", "  [mcp_servers.quillora-ios]\n  command = \"/old\"\n  args = []\n[x] # keep\n", written, written},
        {"commented header", "[mcp_servers.quillora-ios] # mine\ncommand = \"/old\"\n[x] # keep\ny = 1\n", written, written},
        {".env sub-table and other keys",
         "[mcp_servers.quillora-ios]\ncommand = \"/old\"\nargs = [\n  \"--stale\",\n]\nstartup_timeout_sec = 30\n\n"
         "[mcp_servers.quillora-ios.env]\nQUILLORA_LINK_DEVICE = \"iPhone\"\n\n# keep\n[mcp_servers.github]\ncommand = \"gh\"\n",
         written, written},
        {"CRLF lines", "[mcp_servers.quillora-ios]\r\ncommand = \"/old\"\r\n[x]\r\ny = 1979-05-27T07:32:00Z\r\n", written, written},
        {"already naming the tool", "[mcp_servers.quillora-ios]\ncommand = @T@\nargs = []\n", untouched, written},
        {"comment-only mention", "# [mcp_servers.quillora-ios]\nnote = \"[mcp_servers.quillora-ios]\" # keep\n", written,
         untouched},
        {"inline mcp_servers", "mcp_servers = { github = { command = \"gh\" } }\n", refused, untouched, inlineServers},
        {"entry in an inline mcp_servers", "mcp_servers = { quillora-ios = { command = \"/old\" } }\n", refused, refused,
         inlineServers},
        {"mcp_servers not a table", "mcp_servers = \"none\"\n", refused, untouched, "mcp_servers ในไฟล์ไม่ใช่ตาราง"},
        {"entry as [[…]]", "[[mcp_servers.quillora-ios]]\ncommand = \"/old\"\n", refused, written,
         "quillora-ios ในไฟล์ไม่ใช่ตาราง"},
        {"invalid TOML", "model = \"o3\"\n[mcp_servers.github]\ncommand = = \"gh\"\n", notToml, notToml,
         " บรรทัด 3 คอลัมน์ 11"},
    };
    makeDirs();
    placeTool();
    const QString codex = QStringLiteral("Codex (OpenAI)");
    const QString program = codexFile();
    const QString original = home.path() + QStringLiteral("/original.toml");
    // Refused installs use the failure note with an empty reason followed by the case's reason;
    // refused removals have their own prefix; notToml notes add the parser's line and column to
    // the path.
    const auto noteFor = [&](Result r, bool install, const char *reason) {
        switch (r) {
        case written:
        case untouched: return install ? installed(codex, codexNote) : removed(codex);
        case refused:
            return (install ? installFailed(codex, QString()) : QStringLiteral("เอาออกไม่ได้: ")) + QString::fromUtf8(reason);
        case notToml: return unreadable(QStringLiteral("Codex"), program + QString::fromUtf8(reason));
        }
        return QString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The placeholder becomes the tool's path as a TOML string, so the already-naming case
        // matches the command install would write.
        const QByteArray before = QByteArray(c.before).replace("@T@", McpEntry::tomlString(tool()).toUtf8());
        // The original is kept outside the program's folder so tomllib can read the before state
        // after the program's file has been rewritten.
        writeRaw(original, before);
        // Install and remove each run on a fresh copy of the original bytes, with old backups
        // cleared first.
        for (bool install : {true, false}) {
            SCOPED_TRACE(install ? "install" : "remove");
            const Result expected = install ? c.install : c.remove;
            for (const QString &b : backups(program)) QFile::remove(codexDir() + u'/' + b);
            writeRaw(program, before);
            if (install) state.install(this->program(Kind::codex));
            else state.remove(this->program(Kind::codex));
            EXPECT_EQ(state.programNote()->toStdString(), noteFor(expected, install, c.reason).toStdString());
            const QByteArray after = contents(program);
            // Any outcome other than written must leave the bytes as they were and make no backup.
            if (expected != written) {
                EXPECT_EQ(after, before);
                EXPECT_TRUE(backups(program).isEmpty());
                continue;
            }
            EXPECT_EQ(contents(backupPath(program)), before);
            // Comments and lines marked "keep" stay, in their order.
            QByteArrayList kept;
            // Splitting on line feeds leaves a CRLF line's carriage return in place, so kept lines
            // must match exactly, and in the same order.
            for (const QByteArray &line : before.split('\n'))
                if (line.contains("keep")) kept << line;
            QByteArrayList left;
            for (const QByteArray &line : after.split('\n'))
                if (line.contains("keep")) left << line;
            EXPECT_EQ(left, kept) << after.toStdString();

            // Both files are read in one python run: index 0 is the original, index 1 the
            // rewritten file.
            const nlohmann::json read = tomlFiles({original, program});
            ASSERT_TRUE(read.is_array() && read.size() == 2);
            ASSERT_TRUE(read[1].contains("ok")) << read[1].dump() << "\n" << after.toStdString();
            const nlohmann::json old = read[0]["ok"], now = read[1]["ok"];
            // Every other setting reads back as it was.
            EXPECT_EQ(withoutEntry(now), withoutEntry(old)) << after.toStdString();
            if (install) {
                // One entry naming the tool with no arguments; its other keys stay.
                nlohmann::json entry = old.contains("mcp_servers") && old["mcp_servers"].contains("quillora-ios")
                                           ? old["mcp_servers"]["quillora-ios"]
                                           : nlohmann::json::object();
                entry["command"] = JsonText::utf8(tool());
                entry["args"] = nlohmann::json::array();
                EXPECT_EQ(now["mcp_servers"]["quillora-ios"], entry) << after.toStdString();
                EXPECT_TRUE(state.programs()[1].installed);
            } else {
                EXPECT_FALSE(now.contains("mcp_servers") && now["mcp_servers"].contains("quillora-ios"))
                    << after.toStdString();
                EXPECT_FALSE(state.programs()[1].installed);
            }
        }
    }
}

TEST_F(Programs, CodexFileThatCannotBeReadIsNeverTouched)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
        // The parser's place is empty for a pipe or a folder, which are refused before any parse.
        QString where;  // the parser's line and column in the note
    };
    const Case cases[] = {
        {"not UTF-8", [](const QString &f) { writeRaw(f, "model = \"\xe0\xb8\"\n[mcp_servers.other]\n"); },
         QStringLiteral(" บรรทัด 1 คอลัมน์ 9")},
        // What appending the entry blindly once made of a file.
        {"the entry twice",
         [](const QString &f) { writeRaw(f, "[mcp_servers.quillora-ios]\ncommand = \"/x\"\n\n[mcp_servers.quillora-ios]\n"); },
         QStringLiteral(" บรรทัด 4 คอลัมน์ 1")},
        {"a pipe", [](const QString &f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f).constData(), 0600), 0); }, QString()},
        {"a folder", [](const QString &f) { QDir().mkpath(f); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(codexDir()).removeRecursively();
        QDir().mkpath(codexDir());
        placeTool();
        c.make(codexFile());
        // fileBytes keeps the pipe from being opened, so the before and after comparison cannot
        // block.
        const QByteArray before = fileBytes(codexFile());
        QSignalSpy rescans(&state, &LinkState::programsChanged);
        state.install(program(Kind::codex));
        EXPECT_EQ(state.programNote(), unreadable(QStringLiteral("Codex"), codexFile() + c.where));
        EXPECT_EQ(fileBytes(codexFile()), before);
        EXPECT_TRUE(backups(codexFile()).isEmpty());
        EXPECT_EQ(rescans.count(), 1);  // only the scan of program() above

        state.remove(program(Kind::codex));
        EXPECT_EQ(state.programNote(), unreadable(QStringLiteral("Codex"), codexFile() + c.where));
        EXPECT_EQ(fileBytes(codexFile()), before);
        EXPECT_TRUE(backups(codexFile()).isEmpty());
    }
}

TEST_F(Programs, CodexInstallWithoutItsFolderFailsWithThePlatformsReason)
{
    placeTool();
    state.install(program(Kind::codex));
    // Without its folder the install fails with the platform's text for a missing file, does not
    // create the folder, and the program stays absent.
    EXPECT_EQ(state.programNote(), installFailed(QStringLiteral("Codex (OpenAI)"), qt_error_string(ENOENT)));
    EXPECT_FALSE(QFileInfo::exists(codexDir()));
    EXPECT_FALSE(state.programs()[1].present);
}

// ---- both ----

TEST_F(Programs, InstallWithoutTheToolWritesNoEntry)
{
    makeDirs();
    for (Kind kind : {Kind::claudeDesktop, Kind::codex}) {
        const AIProgram p = program(kind);
        state.install(p);
        // The note names the missing tool's full path, and no settings file is created.
        EXPECT_EQ(state.programNote(), installFailed(p.name, QStringLiteral("ไม่มี quillora-link ที่ ") + tool()));
        EXPECT_FALSE(QFileInfo::exists(p.file.toLocalFile()));
    }
}

TEST_F(Programs, LinkedAndPrivateFilesStayLinkedWithTheirModes)
{
    struct Case {
        Kind kind;
        const char *before;
        // The modes, 0600 and 0640, are permission bits the rewritten file must keep.
        unsigned mode;
    };
    const Case cases[] = {
        {Kind::claudeDesktop, R"({"mcpServers":{"other":{"env":{"KEY":"secret"}}}})", 0600},
        {Kind::codex, "[mcp_servers.other]\nenv = { KEY = \"secret\" }\n", 0640},
    };
    makeDirs();
    placeTool();
    for (const Case &c : cases) {
        const AIProgram p = program(c.kind);
        SCOPED_TRACE(p.name.toStdString());
        const QString link = p.file.toLocalFile();
        // A relative link into a folder of its own, as dotfile managers make.
        const QString real = home.path() + QStringLiteral("/dotfiles/") + QFileInfo(link).fileName();
        writeRaw(real, c.before);
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), c.mode), 0);
        // The link target is relative to the link's own folder, so the install must resolve it
        // from there to reach the real file.
        const QString relative = QDir(QFileInfo(link).absolutePath()).relativeFilePath(real);
        ASSERT_EQ(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(link).constData()), 0);

        state.install(p);
        EXPECT_EQ(state.programNote(), installed(p.name, p.note));
        // The link must still be a link, the real file must hold the new text, and its mode must
        // be unchanged.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_NE(contents(real), c.before);
        EXPECT_EQ(modeOf(real), c.mode);
        EXPECT_TRUE(state.programs()[c.kind == Kind::claudeDesktop ? 0 : 1].installed);
        // The backup lies beside the link, holds the old bytes, and is as private.
        const QString copy = backupPath(link);
        EXPECT_EQ(contents(copy), c.before);
        EXPECT_EQ(modeOf(copy), c.mode);
        EXPECT_FALSE(QFileInfo(copy).isSymLink());

        QFile::remove(copy);
        state.remove(p);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(modeOf(real), c.mode);
        EXPECT_FALSE(state.programs()[c.kind == Kind::claudeDesktop ? 0 : 1].installed);
    }
}

TEST_F(Programs, BackupNeverOverwritesAnEarlierOne)
{
    const QString file = home.path() + QStringLiteral("/config.toml");
    writeRaw(file, "new");
    // The backup name adds the UTC time, to the second, after the backup suffix.
    EXPECT_EQ(McpEntry::backupName(file, QDateTime({2026, 12, 15}, {4, 20, 51}, Qt::UTC)),
              file + QStringLiteral(".before-quillora-link-2026-12-15T042051Z"));
    // Whatever second the copy is made in, an earlier copy of that name stays.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Copies named for this second and the next two already exist, so backup must fail rather than
    // overwrite them, even if the clock moves on meanwhile.
    for (int s = 0; s < 3; ++s) writeRaw(McpEntry::backupName(file, now.addSecs(s)), "earlier");
    EXPECT_FALSE(McpEntry::backup(file));
    for (int s = 0; s < 3; ++s) EXPECT_EQ(contents(McpEntry::backupName(file, now.addSecs(s))), "earlier");
    // Backing up a file that does not exist fails as well.
    EXPECT_FALSE(McpEntry::backup(home.path() + QStringLiteral("/missing")));
}

// ---- what the programs' own parsers read ----

const char *readBack = R"(
import json, sys, tomllib
out = {}
with open(sys.argv[1], "rb") as f: out["before"] = tomllib.load(f)
with open(sys.argv[2], "rb") as f: out["after"] = tomllib.load(f)
with open(sys.argv[3], "rb") as f: out["claude"] = json.load(f)
print(json.dumps(out))
)";

TEST_F(Programs, ParsersReadTheEntryForAnyToolPath)
{
    // The tool's path holds a double quote, a backslash, a line feed, a tab
    // and a control character.
    const QString data = home.path() + QStringLiteral("/da\"ta\\ho\nme\t\x01 ไทย");
    EnvVar dataHome{"XDG_DATA_HOME", data.toUtf8()};
    makeDirs();
    placeTool();
    ASSERT_TRUE(tool().startsWith(data));
    // The TOML file uses CRLF lines, has no final line feed, holds an escaped quote and uses a
    // literal single-quoted string.
    const QByteArray codexBefore =
        "# settings\r\nmodel = \"o3\"\r\n[mcp_servers.other]\r\ncommand = \"/usr/bin/x\"\r\nargs = [\"-q\"]\r\n"
        "[mcp_servers.other.env]\r\nTOKEN = \"s\\\"ecret\"\r\n[profiles.fast]\r\nmodel = 'o4-mini'";
    writeRaw(codexFile(), codexBefore);
    writeRaw(claudeFile(), R"({"mcpServers":{"other":{"command":"/x"}},"theme":"dark"})");
    state.install(program(Kind::codex));
    ASSERT_EQ(state.programNote(), installed(QStringLiteral("Codex (OpenAI)"), codexNote));
    state.install(program(Kind::claudeDesktop));
    ASSERT_EQ(state.programNote(), installed(QStringLiteral("Claude Desktop"), claudeNote));

    // The backup holds the file from before the install, so tomllib reads before and after from
    // the same run.
    const QByteArray out = python(QString::fromLatin1(readBack),
                                  {backupPath(codexFile()), codexFile(), claudeFile()});
    Json read = Json::parse(out.toStdString(), nullptr, false);
    ASSERT_TRUE(read.is_object()) << out.toStdString();
    const Json entry = Json{{"command", JsonText::utf8(tool())}, {"args", Json::array()}};
    // The rewritten file must read exactly as the old one with only the entry added.
    Json expected = read["before"];
    expected["mcp_servers"]["quillora-ios"] = entry;
    EXPECT_EQ(read["after"], expected);
    EXPECT_EQ(read["after"]["mcp_servers"]["other"]["env"]["TOKEN"], "s\"ecret");
    // Comparing dumps also checks order: the existing server first, then the entry, with the other
    // top-level key kept.
    EXPECT_EQ(read["claude"].dump(), (Json{{"mcpServers", {{"other", {{"command", "/x"}}}, {"quillora-ios", entry}}},
                                           {"theme", "dark"}})
                                         .dump());
}

TEST(TomlString, EveryCharacterReadsBackExactly)
{
    // The texts cover the empty string, plain text, quotes and backslashes, Thai and a character
    // outside the basic plane, and TOML's own delimiters.
    QStringList texts = {QString(), QStringLiteral("plain/path"), QStringLiteral("\"\\\"\\\\"),
                         QStringLiteral("ไทย 😀"), QStringLiteral("'''\"\"\"#=[]")};
    QString controls;
    // Every control character from 0 to 0x1f plus DEL, most of which TOML does not allow raw in a
    // basic string.
    for (char16_t c = 0; c < 0x20; ++c) controls += QChar(c);
    controls += QChar(0x7f);
    texts << controls;
    QByteArray document;
    // Each text gets its own key, k0 to kN, on a line of its own.
    for (qsizetype i = 0; i < texts.size(); ++i)
        document += "k" + QByteArray::number(i) + " = " + McpEntry::tomlString(texts[i]).toUtf8() + "\n";
    // One line per value: nothing in a value may end the line early.
    EXPECT_EQ(document.count('\n'), texts.size());
    // The document goes in as one argument and is parsed from text, and the values come back in
    // key order.
    const QByteArray out = python(QStringLiteral("import json, sys, tomllib\n"
                                                 "d = tomllib.loads(sys.argv[1])\n"
                                                 "print(json.dumps([d['k%d' % i] for i in range(len(d))]))"),
                                  {QString::fromUtf8(document)});
    const Json read = Json::parse(out.toStdString(), nullptr, false);
    ASSERT_TRUE(read.is_array()) << out.toStdString();
    ASSERT_EQ(read.size(), size_t(texts.size()));
    // Each value read back is turned into a QString and must equal its text exactly, character for
    // character.
    for (qsizetype i = 0; i < texts.size(); ++i) EXPECT_EQ(JsonText::toQString(read[size_t(i)]), texts[i]) << i;
}

} // namespace
