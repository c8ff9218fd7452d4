#pragma once

#include <QByteArray>
#include <QString>

// The entry "quillora-ios" in Codex's configuration file (TOML). The text is
// read with a real parser, whose source positions tell which lines hold the
// entry; only those lines change, so the user's spelling, comments and order
// stay everywhere else. Every new text is parsed again and compared with the
// intended settings before anyone may write it.
namespace CodexToml {

// What an edit of the file's text came to.
struct Edit {
    enum Kind {
        unchanged,  // already as asked: nothing to write
        changed,    // text holds the new file, checked
        invalid,    // not TOML; reason tells where the parser stopped, when it can
        refused,    // no safe change; reason says why (Thai, for the note)
    };
    Kind kind = unchanged;
    QByteArray text;
    QString reason;
};

// Whether text is TOML holding the table mcp_servers.quillora-ios, however
// it is spelt.
bool hasEntry(const QByteArray &text);
// The entry set to start toolPath with no arguments. Its other keys and
// sub-tables, and every other setting, stay as they are.
Edit install(const QByteArray &text, const QString &toolPath);
// The entry and its sub-tables taken out; every other setting and every
// comment of another table stays.
Edit remove(const QByteArray &text);

} // namespace CodexToml
