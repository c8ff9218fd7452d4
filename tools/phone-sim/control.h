#pragma once

#include "link/json_text.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

class Phone;

// The commands that drive the stand-in phone, one JSON object per line on
// standard input ("cmd": job, cancel, send, answer, hello, refuse, allow,
// deny, touch, trust, work, open, drop, ping, quit; see main.cpp). The phone
// quits when the input ends.
class Control : public QObject {
    Q_OBJECT
public:
    explicit Control(Phone &phone);
    void command(const Json &cmd);

private:
    void readInput();

    Phone &m_phone;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};
