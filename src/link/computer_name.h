#pragma once

#include <QByteArray>
#include <QString>

// The computer's name as the user set it, sent to the phone in the hello.

// PRETTY_HOSTNAME from the text of /etc/machine-info (shell-style KEY=VALUE
// lines, quotes and escapes as the shell reads them); empty when absent.
QString prettyHostname(const QByteArray &machineInfo);

// The pretty host name when the machine has one, else the network host name.
QString computerName();
