// Installs the tool and both MCP entries the way the window does, into the
// folders that the environment names; the entries test then starts what the
// files say. Prints each note; exits 1 when an install did not succeed.
//
//   write-mcp-entries QUILLORA_LINK
#include "app/linkstate.h"
#include "app/mcp_entry.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-mcp-entries QUILLORA_LINK\n");
        return 2;
    }
    McpEntry::installTool(QString::fromLocal8Bit(argv[1]), LinkState::bridge());
    LinkState state;
    state.findPrograms();
    int status = 0;
    // A copy: each install rescans, which replaces the model's list.
    const QList<AIProgram> programs = state.programs();
    for (const AIProgram &program : programs) {
        state.install(program);
        const QString note = state.programNote().value_or(QString());
        std::printf("%s\n", note.toUtf8().constData());
        if (!note.startsWith(QStringLiteral("ติดตั้งให้ ") + program.name + QStringLiteral(" แล้ว"))) status = 1;
    }
    return status;
}
