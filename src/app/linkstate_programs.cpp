// AI programs and the MCP entry: the installed copy of the tool and the entry
// "quillora-ios" in Claude Desktop's and Codex's configuration files.
#include "linkstate.h"
#include "mcp_entry.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString claudeNote = QStringLiteral("ติดตั้งแล้วให้ปิด Claude (Ctrl+Q) แล้วเปิดใหม่ 1 ครั้ง");
const QString codexNote = QStringLiteral("ยังไม่ได้ทดสอบกับ Codex จริง");

bool isDirectory(const QString &path) { return QFileInfo(path).isDir(); }

// where: the parser's line and column, when it gave them.
QString unreadableNote(AIProgram::Kind kind, const QString &file, const QString &where)
{
    const QString program = kind == AIProgram::Kind::claudeDesktop ? QStringLiteral("Claude") : QStringLiteral("Codex");
    return QStringLiteral("อ่านไฟล์ตั้งค่าของ ") + program + QStringLiteral(" ไม่ได้ จึงไม่ได้แก้ (") + file + where + u')';
}

// What the last scan found for that kind of program.
bool installedIn(const QList<AIProgram> &programs, AIProgram::Kind kind)
{
    for (const AIProgram &p : programs)
        if (p.kind == kind) return p.installed;
    return false;
}

} // namespace

QString LinkState::bridge() { return Store::folder() + QStringLiteral("/bin/quillora-link"); }

void LinkState::installBridge() { McpEntry::installTool(McpEntry::carriedTool(), bridge()); }

void LinkState::findPrograms()
{
    const QString claude = McpEntry::claudeFile();
    const QString codex = McpEntry::codexFile();
    setPrograms({
        AIProgram{AIProgram::Kind::claudeDesktop, QStringLiteral("Claude Desktop"), QUrl::fromLocalFile(claude),
                  isDirectory(McpEntry::claudeFolder()), McpEntry::claudeHasEntry(claude), claudeNote},
        AIProgram{AIProgram::Kind::codex, QStringLiteral("Codex (OpenAI)"), QUrl::fromLocalFile(codex),
                  isDirectory(McpEntry::codexFolder()), McpEntry::codexHasEntry(codex), codexNote},
    });
}

void LinkState::install(const AIProgram &chosen)
{
    // The record may live in programs, which the rescan at the end replaces.
    const AIProgram program = chosen;
    installBridge();
    const QString tool = bridge();
    const QString file = program.file.toLocalFile();
    McpEntry::Outcome outcome;
    // An entry that names no runnable tool would only fail later, inside the
    // AI program, where the user cannot see why.
    if (::access(QFile::encodeName(tool).constData(), X_OK) != 0 || !QFileInfo(tool).isFile())
        outcome = {McpEntry::Outcome::failed, QStringLiteral("ไม่มี quillora-link ที่ ") + tool};
    else if (program.kind == AIProgram::Kind::claudeDesktop)
        outcome = McpEntry::addClaude(file, tool);
    else
        outcome = McpEntry::addCodex(file, tool);

    const QString failed = QStringLiteral("ติดตั้งให้ ") + program.name + QStringLiteral(" ไม่ได้: ");
    switch (outcome.kind) {
    case McpEntry::Outcome::unreadable:
        setProgramNote(unreadableNote(program.kind, file, outcome.reason));
        return;
    case McpEntry::Outcome::failed:
        setProgramNote(failed + outcome.reason);
        findPrograms();
        break;
    case McpEntry::Outcome::done:
        // Done only when the file, read the way the scan reads it, says so.
        findPrograms();
        if (installedIn(programs(), program.kind))
            setProgramNote(QStringLiteral("ติดตั้งให้ ") + program.name + QStringLiteral(" แล้ว · ") + program.note);
        else
            setProgramNote(failed + QStringLiteral("อ่านไฟล์ที่เขียนแล้วไม่พบ quillora-ios"));
        break;
    }
}

void LinkState::remove(const AIProgram &chosen)
{
    const AIProgram program = chosen;
    const QString file = program.file.toLocalFile();
    const McpEntry::Outcome outcome = program.kind == AIProgram::Kind::claudeDesktop ? McpEntry::removeClaude(file)
                                                                                     : McpEntry::removeCodex(file);
    findPrograms();
    if (outcome.kind == McpEntry::Outcome::unreadable)
        setProgramNote(unreadableNote(program.kind, file, outcome.reason));
    else if (outcome.kind == McpEntry::Outcome::failed)
        setProgramNote(QStringLiteral("เอาออกไม่ได้: ") + outcome.reason);
    else if (installedIn(programs(), program.kind))
        setProgramNote(QStringLiteral("เอาออกไม่ได้: ไฟล์ยังมี quillora-ios อยู่"));
    else
        setProgramNote(QStringLiteral("เอาออกจาก ") + program.name + QStringLiteral(" แล้ว"));
}
