#include "computer_name.h"

#include <QFile>
#include <QSysInfo>

namespace {

// One value as a POSIX shell reads it: single quotes keep everything, double
// quotes allow \" \\ \$ \` escapes, a bare backslash escapes the next
// character, an unquoted # after a blank starts a comment.
QString shellValue(const QString &raw)
{
    QString out;
    enum { Bare, Single, Double } state = Bare;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        switch (state) {
        case Bare:
            if (c == u'\'') state = Single;
            else if (c == u'"') state = Double;
            else if (c == u'\\' && i + 1 < raw.size()) out.append(raw.at(++i));
            else if (c == u'#' && (i == 0 || raw.at(i - 1).isSpace())) return out.trimmed();
            else out.append(c);
            break;
        case Single:
            if (c == u'\'') state = Bare;
            else out.append(c);
            break;
        case Double:
            if (c == u'"') state = Bare;
            else if (c == u'\\' && i + 1 < raw.size() && QStringLiteral("\"\\$`").contains(raw.at(i + 1))) out.append(raw.at(++i));
            else out.append(c);
            break;
        }
    }
    return state == Bare ? out.trimmed() : out;
}

} // namespace

QString prettyHostname(const QByteArray &machineInfo)
{
    QString found;
    for (const QString &line : QString::fromUtf8(machineInfo).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QStringLiteral("PRETTY_HOSTNAME="))) continue;
        // The last assignment wins, as when the shell sources the file.
        found = shellValue(trimmed.mid(16));
    }
    return found;
}

QString computerName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString pretty = prettyHostname(file.readAll());
        if (!pretty.isEmpty()) return pretty;
    }
    return QSysInfo::machineHostName();
}
