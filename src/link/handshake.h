#pragma once

#include <QByteArray>
#include <QString>

// PRETTY_HOSTNAME from the text of /etc/machine-info (shell-style KEY=VALUE
// lines, quotes and escapes as the shell reads them); empty when absent.
QString prettyHostname(const QByteArray &machineInfo);
