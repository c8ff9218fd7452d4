#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The MCP entry "quillora-ios" in the configuration files of the AI programs
// that start quillora-link as their MCP server, and the installed copy of the
// tool that the entry names. Plain file work on explicit paths, so the model
// only turns outcomes into notes.
namespace McpEntry {

// The name of the entry in both files.
inline constexpr char name[] = "quillora-ios";

// Where the programs keep their files: Claude Desktop's folder and file under
// $XDG_CONFIG_HOME (~/.config), Codex's under $CODEX_HOME (~/.codex).
QString claudeFolder();
QString claudeFile();
QString codexFolder();
QString codexFile();

// The tool that the window app carries: quillora-link beside its own executable
// (empty when there is no application object to ask).
QString carriedTool();
// Brings target up to date with source: nothing when source is missing or
// unreadable, or target already holds the same bytes; otherwise target is
// replaced at once by a complete 0755 copy, so a program that starts it never
// meets half a tool. Returns whether target was written.
bool installTool(const QString &source, const QString &target);

// A TOML basic string (quotes included) that reads back as text exactly.
QString tomlString(const QString &text);
// Codex's section for the tool at toolPath: header, command and args lines,
// each ended by a line feed.
QByteArray codexSection(const QString &toolPath);

// The backup name of path for the moment at (UTC, colons dropped).
QString backupName(const QString &path, const QDateTime &at);
// Copies an existing file at path (through a link: its target's bytes) to its
// backup name with the original's mode. An existing file of that name is kept;
// every failure is silent. Returns whether a copy was written.
bool backup(const QString &path);

// Whether a file holds the entry: Claude's parses as a JSON object whose
// "mcpServers" object has the key; Codex's parses as TOML holding the table
// mcp_servers.quillora-ios in any spelling.
bool claudeHasEntry(const QString &file);
bool codexHasEntry(const QString &file);

// What one change of a configuration file came to.
struct Outcome {
    enum Kind {
        done,        // written, or nothing to do
        unreadable,  // the file is there but could not be used; left untouched
                     // (reason: where the parser stopped, when known)
        failed,      // not written; reason holds the platform's text or why
                     // no safe change was found
    };
    Kind kind = done;
    QString reason;
};

// Sets the entry to the tool at toolPath; every other setting stays. Only a
// missing file counts as empty. Claude's folder is made when missing, Codex's
// is not. A Claude file whose rewrite would change another value (a key
// twice in one object, a number beyond a double) counts as unreadable; a
// Codex file that already names the tool is not written.
Outcome addClaude(const QString &file, const QString &toolPath);
Outcome addCodex(const QString &file, const QString &toolPath);
// Takes the entry out. A missing file, or a Claude file without a
// "mcpServers" object, is left alone and counts as done; a Codex file that
// is not TOML is left alone as unreadable.
Outcome removeClaude(const QString &file);
Outcome removeCodex(const QString &file);

} // namespace McpEntry
