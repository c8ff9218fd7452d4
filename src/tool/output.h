#pragma once

#include <QByteArray>
#include <QString>

// writeAll(fd, bytes): the whole buffer, normally in one write(2). The tool
// ignores its failures: a reader that went away must not stop it.
#include "link/posix_io.h"

// One line on standard output.
void say(const QString &text);

// One diagnostic line on standard error, in one write.
void log(const QString &text);
