#include "handshake.h"

#include "computer_name.h"
#include "discovery.h"
#include "error.h"
#include "wire.h"

#include <QTimer>

namespace {

const QString malformed = QStringLiteral("ข้อมูลผิดรูปแบบ");
const QString badServerNonce = QStringLiteral("แอปตอบผิดรูปแบบ");
const QString closedText = QStringLiteral("การเชื่อมถูกปิด");
const QString lateText = QStringLiteral("ต่อไม่ทันเวลา");
const QString cannotConnect = QStringLiteral("ต่อไม่ได้: ");

Json object(const QByteArray &bytes)
{
    auto value = JsonText::object(bytes);
    if (!value) throw LinkError(malformed);
    return *value;
}

// The phone's own refusal, carried as it came. An "error" that is not a text
// does not count.
void throwPhoneError(const Json &answer)
{
    if (auto error = JsonText::text(answer, "error")) throw LinkError(*error);
}

// Built outside the coroutine (g++ 12 mishandles braced JSON there).
QByteArray openingMessage(const QString &mode, const QString &id, const QByteArray &clientNonce)
{
    return LinkWire::json(Json{{"v", 1},
                               {"mode", JsonText::utf8(mode)},
                               {"id", JsonText::utf8(id)},
                               {"nonce", clientNonce.toBase64().toStdString()}});
}

QByteArray helloMessage()
{
    return LinkWire::json(Json{{"hello", {{"name", JsonText::utf8(computerName())}, {"app", "quillora-link 1"}}}});
}

QCoro::Task<Json> handshake(LinkChannel &channel, QString mode, QString id, QByteArray secret)
{
    const QByteArray clientNonce = LinkWire::newNonce();
    const QByteArray step1 = openingMessage(mode, id, clientNonce);
    co_await channel.send(step1);

    const QByteArray nonce = serverNonce(co_await channel.receive());
    const auto keys = LinkWire::sessionKeys(secret, clientNonce, nonce);
    channel.sendKey = keys.c2s;
    channel.receiveKey = keys.s2c;

    const QByteArray step3 = helloMessage();
    co_await channel.send(step3);
    co_return helloAnswer(co_await channel.receive());
}

// Cuts one connection attempt short, on cancel or when its time is up, by
// closing its channel: whatever step waits on the channel then fails at once.
class AttemptGuard {
public:
    enum class Cut { None, Cancelled, TimedOut };

    AttemptGuard(const std::shared_ptr<LinkChannel> &channel, const async::CancelToken *cancel,
                 std::chrono::milliseconds bound)
        : m_channel(channel), m_deadline(new QTimer)
    {
        m_deadline->setSingleShot(true);
        m_deadline->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_deadline, &QTimer::timeout, channel.get(), [this] { cut(Cut::TimedOut); });
        if (cancel)
            m_onCancel = QObject::connect(cancel, &async::CancelToken::cancelled, channel.get(),
                                          [this] { cut(Cut::Cancelled); });
        m_deadline->start(bound);
    }
    ~AttemptGuard()
    {
        QObject::disconnect(m_onCancel);
        m_deadline->stop();
        // Released later: this may run inside the timer's own signal.
        m_deadline->deleteLater();
    }
    AttemptGuard(const AttemptGuard &) = delete;
    AttemptGuard &operator=(const AttemptGuard &) = delete;

    Cut why() const { return m_why; }

private:
    void cut(Cut why)
    {
        if (m_why == Cut::None) m_why = why;
        // The waiting attempt resumes inside cancel() and may drop both this
        // guard and its own hold on the channel: keep the channel until
        // cancel() is done with it, and touch nothing of this afterwards.
        if (const std::shared_ptr<LinkChannel> keep = m_channel.lock()) keep->cancel();
    }

    std::weak_ptr<LinkChannel> m_channel;
    QTimer *m_deadline;
    QMetaObject::Connection m_onCancel;
    Cut m_why = Cut::None;
};

} // namespace

QByteArray serverNonce(const QByteArray &step2)
{
    const Json reply = object(step2);
    throwPhoneError(reply);
    const auto nonceText = JsonText::text(reply, "nonce");
    const auto nonce = nonceText ? JsonText::base64(*nonceText) : std::nullopt;
    if (!nonce || nonce->size() != LinkWire::nonceSize) throw LinkError(badServerNonce);
    return *nonce;
}

Json helloAnswer(const QByteArray &step4)
{
    Json answer = object(step4);
    throwPhoneError(answer);
    return answer;
}

QCoro::Task<Connection> connect(Endpoint endpoint, QString mode, QString id, QByteArray secret,
                                const async::CancelToken *cancel, std::chrono::milliseconds bound)
{
    if (cancel && cancel->isCancelled()) throw LinkError(closedText);
    const QList<ResolvedAddress> addresses = co_await discovery().resolve(endpoint, cancel);
    if (cancel && cancel->isCancelled()) throw LinkError(closedText);

    std::exception_ptr first;
    for (const ResolvedAddress &address : addresses) {
        auto channel = std::make_shared<LinkChannel>(address.host, address.port);
        AttemptGuard::Cut cut = AttemptGuard::Cut::None;
        bool established = false;
        std::exception_ptr failure;
        {
            AttemptGuard guard(channel, cancel, bound);
            try {
                co_await channel->open(std::chrono::duration<double>(bound).count());
                established = true;
                Json hello = co_await handshake(*channel, mode, id, secret);
                co_return Connection{channel, std::move(hello)};
            } catch (...) {
                failure = std::current_exception();
            }
            cut = guard.why();
        }
        // Never leave a half-open connection behind.
        channel->cancel();
        if (cut == AttemptGuard::Cut::Cancelled) throw LinkError(closedText);
        if (cut == AttemptGuard::Cut::TimedOut) throw LinkError(lateText);
        // Only an address that cannot be reached gives way to the next one;
        // the failure reported is that of the preferred address.
        if (established || !describe(failure).startsWith(cannotConnect)) std::rethrow_exception(failure);
        if (!first) first = failure;
    }
    if (!first) throw LinkError(cannotConnect + QStringLiteral("ไม่มีที่อยู่ให้ต่อ"));
    std::rethrow_exception(first);
}
