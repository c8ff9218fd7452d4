#pragma once

#include <QString>

// The version-and-commit text both programs show.
namespace BuildStamp {
const QString &line();
// The parts of the line: the release's dotted version and its build number,
// both as the build gives them.
const QString &version();
const QString &build();
} // namespace BuildStamp
