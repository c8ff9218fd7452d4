#pragma once

#include <QByteArray>
#include <QString>

// writeAll(fd, bytes): the whole buffer, normally in one write(2). The tool
// ignores its failures: a reader that went away must not stop it.
#include "link/posix_io.h"

// Makes standard input, output and error safe to use before anything else
// runs: a descriptor the parent left closed is opened on /dev/null, so that
// no file or socket opened later takes its number (and is read as requests or
// written with replies); SIGPIPE is ignored, so writing to a reader that went
// away fails (and is ignored) instead of killing the process.
void prepareStandardStreams();

// One line on standard output.
void say(const QString &text);

// One diagnostic line on standard error, in one write.
void log(const QString &text);
