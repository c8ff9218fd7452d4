#pragma once

#include <QString>

// The shared log file "link.log".
namespace LinkLog {
QString file();
// Appends one time-stamped line; never fails the caller.
void add(const QString &text);
} // namespace LinkLog
