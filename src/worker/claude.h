#pragma once

#include "link/json_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The pure pieces of one Claude Code run: what the child gets (arguments,
// PATH, request line, folder name) and how its output is read.
namespace ClaudeRun {

// One picture of a request; a key that was absent stays none.
struct Picture {
    std::optional<QString> data;
    std::optional<QString> label;
    std::optional<QString> type;
};

// What a run ends with: the answer and the model used, or a failure text.
struct Outcome {
    bool ok = false;
    QString text;   // the answer, or the failure text
    QString model;  // the model used (on success)
};

// How much of the child's output a failure text shows: the first 200
// user-perceived characters of standard output, or of standard error when
// standard output is empty; output that is not valid UTF-8 shows as nothing.
inline constexpr int shownCharacters = 200;

// The id as one plain path component: every character other than an ASCII
// letter, digit, "-" or "_" becomes "_".
QString safeName(const QString &id);

// The executable's folder, the usual program folders, then the program's own
// PATH when it has a non-empty one (an empty entry would mean ".").
QString childPath(const QString &claude, const QString &ownPath);

QStringList arguments(const QString &system, const QString &schema, const QString &model);

// The one stream-JSON user line (without its line feed).
Json request(const QString &user, const QList<Picture> &pictures);

// The phone's model wish as "opus", "haiku" or "sonnet".
QString modelAlias(const QString &wish);

// Reads the result event nearest the end of stdout and turns it into the run's
// outcome; errStart is the start of stderr as LinkText::Utf8Head reads it
// (shownCharacters), model the one asked for.
Outcome readResult(const QByteArray &out, const QString &errStart, const QString &model);

// The folders searched for the executable, in order.
QStringList searchPaths(const QString &home);

// Removes a folder and everything in it without following symbolic links:
// a link inside is removed as a link, never the thing it points to.
bool removeTree(const QString &path);

// Child writes to a closed pipe must end that write, not the program.
void ignoreBrokenPipes();

} // namespace ClaudeRun
