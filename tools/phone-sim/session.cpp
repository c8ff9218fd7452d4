/*
 * Serves one connection from the phone's side. run performs the handshake, then reads sealed
 * frames and sorts each one into a method call, a heartbeat, a job answer or another message,
 * reporting every one as an event. The handshake runs opening, server nonce or error text, session
 * keys from the code key (pair) or the stored pair key (link), then a sealed hello and its answer.
 * Events are printed before the phone replies on the connection. Any exception ends run, and a
 * "drop" event follows only when the link was made.
 */
#include "session.h"
#include "link/wire.h"

#include "app.h"
#include "events.h"
#include "link/error.h"
#include "state.h"

namespace {

// The refusal text sent when a link names a pair id the phone does not know.
const QString unknownPairText = QStringLiteral("แอปไม่รู้จักคอมเครื่องนี้ · จับคู่ใหม่อีกครั้ง");

} // namespace

Session::Session(int conn, std::shared_ptr<LinkChannel> channel, PhoneState &state, PhoneApp &app,
                 std::function<void(int conn)> registered)
    : m_conn(conn), m_channel(std::move(channel)), m_state(state), m_app(app), m_registered(std::move(registered))
{
}

QCoro::Task<> Session::run()
{
    // linked stays false when the handshake refuses or throws, so connections that never linked
    // get no drop event.
    bool linked = false;
    QString reason;
    try {
        linked = co_await handshake();
        while (linked) {
            const QByteArray bytes = co_await m_channel->receive();
            auto message = JsonText::object(bytes);
            // A frame that is not a JSON object throws, which ends the loop through the catch like
            // a channel failure.
            if (!message) throw LinkError(QStringLiteral("ข้อมูลผิดรูปแบบ"));
            // A text "method" marks a call; it is answered before the next frame is read, so calls
            // on one connection are served one at a time.
            if (JsonText::text(*message, "method")) {
                co_await answer(*message);
            } else if (message->contains("beat")) {
                emitEvent({{"event", "beat"}, {"conn", m_conn}});
            } else if (message->contains("job")) {
                // The message's keys are merged into the event, but "event" and "conn" keep their
                // own values; for example, {"job":5,"conn":9} gives an answer event with this
                // connection's number and job 5.
                Json event = {{"event", "answer"}, {"conn", m_conn}};
                for (auto it = message->begin(); it != message->end(); ++it)
                    if (!event.contains(it.key())) event[it.key()] = it.value();
                emitEvent(event);
            } else {
                emitEvent({{"event", "message"}, {"conn", m_conn}, {"message", *message}});
            }
        }
    } catch (...) {
        // The described exception becomes the reason in the drop event.
        reason = describe(std::current_exception());
    }
    if (linked) emitEvent({{"event", "drop"}, {"conn", m_conn}, {"reason", textValue(reason)}});
    // The channel is cancelled on every path, including refused handshakes.
    m_channel->cancel();
}

QCoro::Task<bool> Session::handshake()
{
    auto refuse = [conn = m_conn](const QString &reason) {
        emitEvent({{"event", "refused"}, {"conn", conn}, {"reason", textValue(reason)}});
    };
    LinkChannel &channel = *m_channel;
    // stage prefixes the refusal reason, so an exception reports which step it happened in.
    QString stage = QStringLiteral("opening: ");
    try {
        // Step 1: {"v", "mode", "id", "nonce"}, plain.
        auto opening = JsonText::object(co_await channel.receive());
        const auto mode = opening ? JsonText::text(*opening, "mode") : std::nullopt;
        const auto id = opening ? JsonText::text(*opening, "id") : std::nullopt;
        const auto nonceText = opening ? JsonText::text(*opening, "nonce") : std::nullopt;
        const auto clientNonce = nonceText ? JsonText::base64(*nonceText) : std::nullopt;
        // v must be the integer 1; a string "1" is rejected.
        const bool versionOK = opening && opening->contains("v") && (*opening)["v"].is_number_integer() && (*opening)["v"] == 1;
        if (!versionOK || !mode || (*mode != "pair" && *mode != "link") || !id || !clientNonce
            || clientNonce->size() != LinkWire::nonceSize) {
            refuse(QStringLiteral("bad opening message"));
            co_return false;
        }

        // Step 2: a server nonce, or an error text.
        const PhoneState::Pair *pair = m_state.findPair(*id);
        // A set refusal rejects both modes; otherwise only a link with an unknown pair id is
        // refused, while pair mode ignores the lookup.
        std::optional<QString> error = m_state.refusal();
        if (!error && *mode == "link" && !pair) error = unknownPairText;
        if (error) {
            // Events go out before the answer: once the computer has an answer,
            // the event is already printed.
            refuse(*error);
            // The error is sent before any keys exist, so it goes out unsealed.
            const QByteArray refusal = LinkWire::json({{"error", textValue(*error)}});
            co_await channel.send(refusal);
            co_return false;
        }
        // The code is noted now so that a pairing by another connection during the awaits below
        // can be detected.
        const QString codeUsed = m_state.code();
        // In link mode pair is non-null here, because a missing pair set an error above.
        const QByteArray secret = *mode == "pair" ? LinkWire::codeKey(codeUsed) : pair->key;
        const QString pairId = *mode == "pair" ? QString() : pair->id;
        const QByteArray serverNonce = LinkWire::newNonce();
        const QByteArray step2 = LinkWire::json({{"nonce", serverNonce.toBase64().toStdString()}});
        co_await channel.send(step2);
        // The step 2 nonce was already sent unsealed; only frames after the keys are set are
        // sealed, with separate keys for each direction.
        const auto keys = LinkWire::sessionKeys(secret, *clientNonce, serverNonce);
        channel.sendKey = keys.s2c;
        channel.receiveKey = keys.c2s;

        // Step 3: the sealed hello. One that does not open ends the connection:
        // that is all a wrong code looks like to the computer.
        stage = QStringLiteral("hello: ");
        auto hello = JsonText::object(co_await channel.receive());
        // A hello without a "hello" object is refused, and no pair is added.
        if (!hello || !hello->contains("hello") || !(*hello)["hello"].is_object()) {
            refuse(QStringLiteral("bad hello"));
            co_return false;
        }
        const QString computer = JsonText::text((*hello)["hello"], "name").value_or(QString());

        // Step 4: the sealed hello answer.
        Json answer = Json::object();
        Json event;
        if (*mode == "pair") {
            // Another session may have paired and drawn a new code while this one waited.
            if (codeUsed != m_state.code()) {  // another computer used the code meanwhile
                refuse(QStringLiteral("the code was used already"));
                co_return false;
            }
            // The pair is stored and a new code drawn (its "code" event comes first) before the
            // answer is sent.
            const PhoneState::Pair fresh = m_state.addPair();
            m_state.newCode();
            answer = {{"pairID", textValue(fresh.id)}, {"key", fresh.key.toBase64().toStdString()}, {"device", textValue(m_state.device())}};
            event = {{"event", "pair"}, {"conn", m_conn}, {"pairID", textValue(fresh.id)}, {"device", textValue(m_state.device())},
                     {"name", textValue(computer)}};
        } else {
            answer = {{"device", textValue(m_state.device())}};
            event = {{"event", "link"}, {"conn", m_conn}, {"pairID", textValue(pairId)}, {"name", textValue(computer)}};
        }
        const Json overrides = m_state.helloOverrides(JsonText::utf8(*mode));
        // Overrides apply last: a null removes a key and any other value sets it; for example,
        // {"device":null,"x":1} drops device and adds x.
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            if (it->is_null()) answer.erase(it.key());
            else answer[it.key()] = it.value();
        }
        // The pair or link event is printed before the answer goes out, so it is already visible
        // once the computer has the answer.
        emitEvent(event);
        const QByteArray step4 = LinkWire::json(answer);
        co_await channel.send(step4);
        co_return true;
    } catch (...) {
        // Any failure during the handshake, including a sealed frame that cannot be opened, ends
        // as a refused event with the stage prefix.
        refuse(stage + describe(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> Session::answer(const Json &request)
{
    // run only calls this when "method" is text, so the conversion cannot fail here.
    const std::string method = request["method"].get<std::string>();
    // A call without an id is answered with a null id.
    const Json id = request.contains("id") ? request["id"] : Json();
    const Json params = request.contains("params") ? request["params"] : Json::object();

    if (method == "work") {
        // A "work" call registers the connection as a worker before it is answered.
        m_registered(m_conn);
        emitEvent({{"event", "register"}, {"conn", m_conn}, {"id", id}, {"params", params}});
    } else {
        emitEvent({{"event", "request"}, {"conn", m_conn}, {"id", id}, {"method", method}, {"params", params}});
    }
    // The phone app answers from its own state; fixed answers win over it.
    Json fields;
    // The app answers only when no fixed answer exists; built-ins, fixtures-file entries and
    // "answer" commands all take precedence.
    if (!m_state.hasFixture(method) && m_app.handles(method)) fields = co_await m_app.answer(method, params);
    else fields = m_state.answer(method, params);
    // A text "raw" field is sent as the whole frame, with no id and no other fields.
    if (fields.contains("raw") && fields["raw"].is_string()) {
        const QByteArray raw = QByteArray::fromStdString(fields["raw"].get<std::string>());
        co_await m_channel->send(raw);
        co_return;
    }
    Json answer = {{"id", id}};
    // Fields are copied after id, so a fixture with its own "id" replaces the request's.
    for (auto it = fields.begin(); it != fields.end(); ++it) answer[it.key()] = it.value();
    co_await m_channel->send(LinkWire::json(answer));
}

void Session::send(const Json &message)
{
    const QByteArray bytes = LinkWire::json(message);
    // The coroutine gets its own copies of the channel, bytes and message, so the send can finish
    // and report even after the Session is gone.
    [](std::shared_ptr<LinkChannel> channel, QByteArray bytes, int conn, Json message) -> QCoro::Task<> {
        try {
            co_await channel->send(bytes);
            emitEvent({{"event", "sent"}, {"conn", conn}, {"message", message}});
        } catch (...) {
            emitEvent({{"event", "error"}, {"conn", conn}, {"reason", "send failed: " + JsonText::utf8(describe(std::current_exception()))}});
        }
    }(m_channel, bytes, m_conn, message);
}

void Session::cancel() { m_channel->cancel(); }
