#include "channel.h"

#include "crypto.h"
#include "error.h"

#include <QTimer>
#include <QtEndian>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

const QString closedText = QStringLiteral("การเชื่อมถูกปิด");
const QString peerClosedText = QStringLiteral("อีกฝั่งปิดการเชื่อม");

// A slow peer may fill Qt's buffer up to one whole frame, no more.
constexpr qint64 readBufferLimit = LinkChannel::maxReceived + 4;

} // namespace

char *FrameReader::space()
{
    return m_inPayload ? m_payload.data() + m_payloadFilled : m_header + m_headerFilled;
}

qsizetype FrameReader::room() const
{
    return m_inPayload ? m_payload.size() - m_payloadFilled : qsizetype(sizeof m_header) - m_headerFilled;
}

void FrameReader::advance(qsizetype count)
{
    if (m_inPayload) {
        m_payloadFilled += count;
        return;
    }
    m_headerFilled += count;
    if (m_headerFilled < qsizetype(sizeof m_header)) return;
    const quint32 length = qFromBigEndian<quint32>(m_header);
    if (length == 0 || length > quint32(LinkChannel::maxReceived)) throw LinkError(QStringLiteral("ข้อมูลผิดรูปแบบ"));
    m_payload = QByteArray(qsizetype(length), Qt::Uninitialized);
    m_payloadFilled = 0;
    m_inPayload = true;
}

std::optional<QByteArray> FrameReader::take()
{
    if (!m_inPayload || m_payloadFilled < m_payload.size()) return std::nullopt;
    m_inPayload = false;
    m_headerFilled = 0;
    return std::exchange(m_payload, QByteArray());
}

QByteArray openSealed(const QByteArray &key, quint64 counter, QByteArray payload)
{
    const QString unreadable = QStringLiteral("ถอดรหัสไม่ได้ (รหัสจับคู่ไม่ตรง หรือไม่ใช่เครื่องที่จับคู่ไว้)");
    if (payload.size() < Crypto::overhead) throw LinkError(unreadable);
    if (payload.first(Crypto::nonceLength) != LinkChannel::nonce(counter)) throw LinkError(QStringLiteral("ลำดับข้อมูลผิด"));
    auto message = Crypto::open(key, std::move(payload));
    if (!message) throw LinkError(unreadable);
    return std::move(*message);
}

LinkChannel::LinkChannel(QHostAddress host, quint16 port)
    : LinkChannel(new QTcpSocket, std::move(host), port)
{
}

LinkChannel::LinkChannel(QTcpSocket *connected) : LinkChannel(connected, QHostAddress(), 0) {}

LinkChannel::LinkChannel(QTcpSocket *socket, QHostAddress host, quint16 port)
    : m_socket(socket), m_host(std::move(host)), m_port(port)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(readBufferLimit);
    connect(m_socket, &QIODevice::bytesWritten, this, [this](qint64 count) { m_written += count; });
}

LinkChannel::~LinkChannel()
{
    // Waits resume through connections whose context is this object; cut them
    // before the socket goes, so nothing resumes into a half-destroyed channel.
    m_socket->disconnect(this);
    m_socket->abort();
    // The last owner may let go from inside one of the socket's own signals
    // (a receive that failed on "disconnected"): delete it from the event loop.
    m_socket->setParent(nullptr);
    m_socket->deleteLater();
}

QByteArray LinkChannel::nonce(quint64 counter)
{
    QByteArray n(12, '\0');
    qToBigEndian(counter, n.data() + 4);
    return n;
}

void LinkChannel::cancel()
{
    if (m_cancelled) return;
    m_cancelled = true;
    m_socket->abort();
    emit cancelled();
}

QCoro::Task<void> LinkChannel::open(double timeoutSeconds)
{
    if (m_cancelled) throw LinkError(closedText);
    async::Deferred<> ready;
    QList<QMetaObject::Connection> links;
    links << connect(m_socket, &QTcpSocket::connected, this, [ready]() mutable { ready.resolve(); });
    links << connect(m_socket, &QTcpSocket::errorOccurred, this, [ready, this]() mutable {
        ready.fail(LinkError(QStringLiteral("ต่อไม่ได้: ") + m_socket->errorString()));
    });
    links << connect(this, &LinkChannel::cancelled, this, [ready]() mutable { ready.fail(LinkError(closedText)); });
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    links << connect(timer, &QTimer::timeout, this, [ready]() mutable { ready.fail(LinkError(QStringLiteral("ต่อไม่ทันเวลา"))); });
    timer->start(std::chrono::milliseconds(qint64(timeoutSeconds * 1000)));
    m_socket->connectToHost(m_host, m_port);

    std::exception_ptr failure;
    try {
        co_await ready;
    } catch (...) {
        failure = std::current_exception();
    }
    for (const auto &l : links) disconnect(l);
    timer->stop();
    timer->deleteLater();
    if (failure) std::rethrow_exception(failure);
    setKeepAlive();
}

void LinkChannel::setKeepAlive()
{
    // A phone that silently vanishes surfaces as a receive error after about
    // ten seconds: 4 s idle, then 3 probes 2 s apart.
    const int fd = int(m_socket->socketDescriptor());
    if (fd < 0) return;
    const int on = 1, idle = 4, interval = 2, count = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

QCoro::Task<void> LinkChannel::send(QByteArray message)
{
    if (m_cancelled) throw LinkError(closedText);
    // Refuse before sealing, so a refused message does not use up a counter
    // value and the two ends stay in step.
    const qsizetype payloadSize = message.size() + (sendKey ? Crypto::overhead : 0);
    if (payloadSize > maxPayload) throw LinkError(QStringLiteral("ข้อมูลใหญ่เกินไป"));

    QByteArray frame;
    frame.reserve(4 + payloadSize);
    frame.resize(4);
    qToBigEndian(quint32(payloadSize), frame.data());
    if (sendKey) {
        Crypto::sealAppend(frame, *sendKey, nonce(sent), message);
        ++sent;
    } else {
        frame += message;
    }
    // One write of the whole frame: frames never interleave.
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(frame) != frame.size())
        throw LinkError(QStringLiteral("ส่งไม่ได้: ") + m_socket->errorString());
    m_queued += frame.size();
    co_await waitWritten(m_queued);
}

QCoro::Task<void> LinkChannel::waitWritten(qint64 target)
{
    // An empty write buffer alone proves nothing: a reset clears it too.
    while (m_written < target) {
        if (m_cancelled) throw LinkError(closedText);
        const auto state = m_socket->state();
        if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ClosingState)
            throw LinkError(QStringLiteral("ส่งไม่ได้: ") + m_socket->errorString());
        co_await waitProgress(&QIODevice::bytesWritten);
    }
}

template <typename Signal>
QCoro::Task<void> LinkChannel::waitProgress(Signal progressSignal)
{
    // Any progress, the end of the connection or cancel() wakes the waiter,
    // which then looks at the socket's state itself.
    async::Deferred<> progress;
    QList<QMetaObject::Connection> links;
    auto wake = [progress]() mutable { progress.resolve(); };
    links << connect(m_socket, progressSignal, this, wake);
    links << connect(m_socket, &QTcpSocket::disconnected, this, wake);
    links << connect(m_socket, &QTcpSocket::errorOccurred, this, wake);
    links << connect(this, &LinkChannel::cancelled, this, wake);
    co_await progress;
    for (const auto &l : links) disconnect(l);
}

void LinkChannel::failReceive() const
{
    if (m_cancelled) throw LinkError(closedText);
    switch (m_socket->error()) {
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::UnknownSocketError:
        throw LinkError(peerClosedText);
    default:
        throw LinkError(QStringLiteral("รับไม่ได้: ") + m_socket->errorString());
    }
}

QCoro::Task<QByteArray> LinkChannel::receive()
{
    for (;;) {
        // cancel() closes the socket: reading it then would only make Qt warn.
        if (m_cancelled || !m_socket->isReadable()) failReceive();
        // Ask for everything the current frame still needs: a request larger
        // than what Qt holds also makes it read from the network again after
        // its buffer had filled up while nobody was receiving.
        const qint64 got = m_socket->read(m_frames.space(), m_frames.room());
        if (got > 0) m_frames.advance(got);
        if (auto payload = m_frames.take()) {
            if (!receiveKey) co_return std::move(*payload);
            QByteArray message = openSealed(*receiveKey, received, std::move(*payload));
            ++received;
            co_return message;
        }
        if (got > 0) continue;
        if (m_socket->state() != QAbstractSocket::ConnectedState) failReceive();
        co_await waitProgress(&QIODevice::readyRead);
    }
}
