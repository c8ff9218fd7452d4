#pragma once

#include "async.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Cuts a byte stream into frame payloads. The bytes are written straight into
// the buffer of the frame being read (header first, then payload), so a large
// frame is never copied on its way in.
class FrameReader {
public:
    // Where the next bytes of the stream go, and how many fit there.
    char *space();
    qsizetype room() const;
    // count bytes were written at space(). Throws LinkError "ข้อมูลผิดรูปแบบ"
    // when they complete a header whose length is 0 or over the limit.
    void advance(qsizetype count);
    // The payload once it is complete; the reader then expects a header.
    std::optional<QByteArray> take();

private:
    char m_header[4] = {};
    qsizetype m_headerFilled = 0;
    QByteArray m_payload;
    qsizetype m_payloadFilled = 0;
    bool m_inPayload = false;
};

// Opens one sealed payload that must carry the given counter; throws LinkError
// "ลำดับข้อมูลผิด" for another counter and the unreadable text for a payload
// that is too short or not authentic.
QByteArray openSealed(const QByteArray &key, quint64 counter, QByteArray payload);

// One TCP connection carrying length-prefixed frames: plain until the
// handshake installs the two keys, ChaCha20-Poly1305 sealed after.
//
// All of it runs on the Qt event loop of the thread that owns the socket.
// Sends write a whole frame in one call before awaiting, so frames leave in
// counter order even when several tasks send on one channel.
class LinkChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxPayload = 8388608;     // a sender refuses more
    static constexpr qsizetype maxReceived = 8388672;    // a receiver refuses more (or 0)

    // A client channel towards host:port; nothing happens before open().
    LinkChannel(QHostAddress host, quint16 port);
    // A channel on a socket that is already connected (the phone's side).
    explicit LinkChannel(QTcpSocket *connected);
    ~LinkChannel() override;

    // Connects; fails with "ต่อไม่ได้: …", "การเชื่อมถูกปิด" or "ต่อไม่ทันเวลา".
    QCoro::Task<void> open(double timeoutSeconds);
    // Returns when the whole frame has been handed to the network stack.
    QCoro::Task<void> send(QByteArray message);
    // One message's bytes.
    QCoro::Task<QByteArray> receive();
    // Releases the connection; pending and later sends and receives fail.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    std::optional<QByteArray> sendKey;
    std::optional<QByteArray> receiveKey;
    quint64 sent = 0;
    quint64 received = 0;

    static QByteArray nonce(quint64 counter);
    QTcpSocket *socket() const { return m_socket; }

signals:
    // Emitted once by cancel(); wakes every wait on this channel.
    void cancelled();

private:
    LinkChannel(QTcpSocket *socket, QHostAddress host, quint16 port);
    // Waits for the given progress signal, the end of the connection, or cancel().
    template <typename Signal>
    QCoro::Task<void> waitProgress(Signal progressSignal);
    QCoro::Task<void> waitWritten(qint64 target);
    [[noreturn]] void failReceive() const;
    void setKeepAlive();

    QTcpSocket *m_socket;
    QHostAddress m_host;
    quint16 m_port = 0;
    bool m_cancelled = false;
    FrameReader m_frames;
    // Bytes handed to the socket, and bytes it reported as taken by the
    // network stack; a send is done when the second reaches its frame's end.
    qint64 m_queued = 0;
    qint64 m_written = 0;
};
