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

QString unreadableNote(AIProgram::Kind kind, const QString &file)
{
    const QString program = kind == AIProgram::Kind::claudeDesktop ? QStringLiteral("Claude") : QStringLiteral("Codex");
    return QStringLiteral("อ่านไฟล์ตั้งค่าของ ") + program + QStringLiteral(" ไม่ได้ จึงไม่ได้แก้ (") + file + u')';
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

    switch (outcome.kind) {
    case McpEntry::Outcome::unreadable:
        setProgramNote(unreadableNote(program.kind, file));
        return;
    case McpEntry::Outcome::failed:
        setProgramNote(QStringLiteral("ติดตั้งให้ ") + program.name + QStringLiteral(" ไม่ได้: ") + outcome.reason);
        break;
    case McpEntry::Outcome::done:
        setProgramNote(QStringLiteral("ติดตั้งให้ ") + program.name + QStringLiteral(" แล้ว · ") + program.note);
        break;
    }
    findPrograms();
}

void LinkState::remove(const AIProgram &chosen)
{
    const AIProgram program = chosen;
    const QString file = program.file.toLocalFile();
    const McpEntry::Outcome outcome = program.kind == AIProgram::Kind::claudeDesktop ? McpEntry::removeClaude(file)
                                                                                     : McpEntry::removeCodex(file);
    if (outcome.kind == McpEntry::Outcome::failed)
        setProgramNote(QStringLiteral("เอาออกไม่ได้: ") + outcome.reason);
    else
        setProgramNote(QStringLiteral("เอาออกจาก ") + program.name + QStringLiteral(" แล้ว"));
    findPrograms();
}
