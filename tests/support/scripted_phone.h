#pragma once

// A phone of the test's own whose handshake answers are scripted; it plays
// one script per connection and records what the computer sent and why its
// side of the connection ended.
//
//   testing_support::ScriptedPhone phone;          // loopback, IPv4
//   phone.script.step4 = R"({"error":"ไม่รับ"})";
//   fake.add("Scripted", phone.port());

#include "link/channel.h"
#include "link/error.h"
#include "link/wire.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace testing_support {

// What the phone sends; "$NONCE" in step2 becomes the Base64 of the nonce it
// derives its keys from. A null step leaves the computer waiting: the phone
// reads but never answers, as one that hangs.
struct Script {
    QByteArray step2 = R"({"nonce":"$NONCE"})";
    QByteArray step4 = R"({"device":"iPhone ทดสอบ"})";
    QByteArray secret = QByteArray(32, 's');  // the phone's idea of the secret
};

class ScriptedPhone {
public:
    explicit ScriptedPhone(const QHostAddress &address = QHostAddress::LocalHost)
    {
        if (!server.listen(address)) ADD_FAILURE() << "no listener: " << server.errorString().toStdString();
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) serve(socket);
        });
    }

    // Ends every connection still served, so no serving task outlives us.
    ~ScriptedPhone()
    {
        for (auto &channel : channels) channel->cancel();
    }

    quint16 port() const { return server.serverPort(); }
    int connections() const { return int(channels.size()); }

    Script script;
    QTcpServer server;
    std::vector<std::shared_ptr<LinkChannel>> channels;
    std::optional<Json> opening;
    std::optional<Json> hello;
    std::optional<QString> ended;  // why the phone's side of the connection ended

private:
    QCoro::Task<> serve(QTcpSocket *socket)
    {
        auto channel = std::make_shared<LinkChannel>(socket);
        channels.push_back(channel);
        try {
            opening = JsonText::object(co_await channel->receive());
            const QByteArray serverNonce = LinkWire::newNonce();
            if (script.step2.isNull()) co_await channel->receive();
            QByteArray step2 = script.step2;
            step2.replace("$NONCE", serverNonce.toBase64());
            co_await channel->send(step2);
            const auto nonceText = opening ? JsonText::text(*opening, "nonce") : std::nullopt;
            const auto clientNonce = nonceText ? JsonText::base64(*nonceText) : std::nullopt;
            if (clientNonce) {
                const auto keys = LinkWire::sessionKeys(script.secret, *clientNonce, serverNonce);
                channel->sendKey = keys.s2c;
                channel->receiveKey = keys.c2s;
            }
            // A hello that does not open ends the connection here, as the phone does.
            hello = JsonText::object(co_await channel->receive());
            if (script.step4.isNull()) co_await channel->receive();
            co_await channel->send(script.step4);
            co_await channel->receive();  // waits until the computer lets go
        } catch (const LinkError &e) {
            ended = e.description();
        }
        channel->cancel();
    }
};

} // namespace testing_support
