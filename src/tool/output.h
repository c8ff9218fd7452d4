#pragma once

#include <QByteArray>
#include <QString>

// Writes the whole buffer to a file descriptor, normally in one write(2);
// failures are ignored (a reader that went away must not stop the tool).
void writeAll(int fd, const QByteArray &bytes);

// One line on standard output.
void say(const QString &text);

// One diagnostic line on standard error, in one write.
void log(const QString &text);
