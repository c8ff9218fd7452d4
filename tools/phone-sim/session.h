#pragma once

#include "link/channel.h"
#include "link/json_text.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class PhoneApp;
class PhoneState;

// One connection from a computer, the phone's side of the protocol: the
// handshake (pairing or linking), then sealed frames: calls answered from
// the phone's state, heartbeats and job answers reported as events, and
// messages the phone sends on its own.
class Session {
public:
    // registered: the connection has just registered as a worker.
    Session(int conn, std::shared_ptr<LinkChannel> channel, PhoneState &state, PhoneApp &app,
            std::function<void(int conn)> registered);

    // Serves the connection until it ends (a "drop" event when it was linked).
    QCoro::Task<> run();
    // Sends a message (a "sent" event, or an "error" event when it fails).
    void send(const Json &message);
    // Ends the connection; run() then returns.
    void cancel();

private:
    QCoro::Task<bool> handshake();
    QCoro::Task<> answer(const Json &request);

    int m_conn;
    std::shared_ptr<LinkChannel> m_channel;
    PhoneState &m_state;
    PhoneApp &m_app;
    std::function<void(int conn)> m_registered;
};
