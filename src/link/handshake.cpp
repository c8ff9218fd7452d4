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

QCoro::Task<Json> handshake(LinkChannel &channel, const QString &mode, const QString &id, const QByteArray &secret)
{
    const QByteArray clientNonce = LinkWire::newNonce();
    const Json opening = {{"v", 1},
                          {"mode", JsonText::utf8(mode)},
                          {"id", JsonText::utf8(id)},
                          {"nonce", clientNonce.toBase64().toStdString()}};
    const QByteArray step1 = LinkWire::json(opening);
    co_await channel.send(step1);

    const Json reply = object(co_await channel.receive());
    throwPhoneError(reply);
    const auto nonceText = JsonText::text(reply, "nonce");
    const auto serverNonce = nonceText ? JsonText::base64(*nonceText) : std::nullopt;
    if (!serverNonce || serverNonce->size() != LinkWire::nonceSize) throw LinkError(badServerNonce);

    const auto keys = LinkWire::sessionKeys(secret, clientNonce, *serverNonce);
    channel.sendKey = keys.c2s;
    channel.receiveKey = keys.s2c;

    const Json hello = {{"hello", {{"name", JsonText::utf8(computerName())}, {"app", "quillora-link 1"}}}};
    const QByteArray step3 = LinkWire::json(hello);
    co_await channel.send(step3);

    Json answer = object(co_await channel.receive());
    throwPhoneError(answer);
    co_return answer;
}

} // namespace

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
