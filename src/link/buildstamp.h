#pragma once

#include <QString>

// The version-and-commit text both programs show.
namespace BuildStamp {
const QString &line();
} // namespace BuildStamp
