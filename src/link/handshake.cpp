#include "handshake.h"

#include "computer_name.h"
#include "discovery.h"
#include "error.h"

namespace {

const QString malformed = QStringLiteral("ข้อมูลผิดรูปแบบ");
const QString badServerNonce = QStringLiteral("แอปตอบผิดรูปแบบ");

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

QCoro::Task<Connection> connect(Endpoint endpoint, QString mode, QString id, QByteArray secret)
{
    const ResolvedAddress address = co_await discovery().resolve(endpoint);
    auto channel = std::make_shared<LinkChannel>(address.host, address.port);
    std::exception_ptr failure;
    try {
        co_await channel->open(8);
        Json hello = co_await handshake(*channel, mode, id, secret);
        co_return Connection{channel, std::move(hello)};
    } catch (...) {
        failure = std::current_exception();
    }
    // Never leave a half-open connection behind; the failure goes on as it was.
    channel->cancel();
    std::rethrow_exception(failure);
}
