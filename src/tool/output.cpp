#include "tool/output.h"

void say(const QString &text)
{
    writeAll(1, text.toUtf8() + '\n');
}

void log(const QString &text)
{
    writeAll(2, text.toUtf8() + '\n');
}
