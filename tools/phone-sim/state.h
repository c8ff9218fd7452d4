#pragma once

#include "link/store.h"
#include "link/json_text.h"

#include <QList>
#include <QString>

#include <optional>
#include <string>

// Answer fields per method: every key is put into the answer object next to
// "id" ({"result": text}, {"error": text}, or anything a test wants); the key
// "raw" instead sends its text as the whole frame.
Json builtinFixtures();

// What the phone app holds, apart from any connection: its own name, the
// pairing code on its screen, the computers paired with it, and the answers
// fixed per method, which win over what the app itself answers.
class PhoneState {
public:
    // An empty code draws one.
    PhoneState(QString device, QString code, QString stateFile);

    // Reads the pairs from the state file (when there is one) and the
    // fixtures file over the built-in answers; false (after printing an error
    // event) when either cannot be used.
    bool load(const QString &fixturesFile);

    const QString &device() const { return m_device; }
    const QString &code() const { return m_code; }
    // Shows a fresh code (a "code" event), as the phone does after a pairing.
    void newCode();

    // Kept in the same shape as the computer's pairing file.
    using Pair = SavedPair;
    const Pair *findPair(const QString &id) const;
    // A new pair with a fresh id and key, kept and saved.
    Pair addPair();

    // A fixed answer (built in, from the fixtures file or an "answer"
    // command) exists for the method: it wins over the app's own.
    bool hasFixture(const std::string &method) const { return m_fixtures.contains(method); }
    // The answer fields for a call (see builtinFixtures).
    Json answer(const std::string &method, const Json &params) const;
    void setAnswer(const std::string &method, Json fields);

    // Overrides of the hello answer per mode ("pair"/"link"); a null value
    // removes that key from the answer.
    Json helloOverrides(const std::string &mode) const;
    void setHelloOverrides(const std::string &mode, Json overrides);

    // The error text that refuses every handshake's opening, if set.
    const std::optional<QString> &refusal() const { return m_refusal; }
    void setRefusal(std::optional<QString> text) { m_refusal = std::move(text); }

private:
    bool loadPairs();
    bool savePairs() const;

    QString m_device;
    QString m_code;
    QString m_stateFile;  // empty: memory only
    QList<Pair> m_pairs;
    Json m_fixtures = Json::object();
    Json m_hello = Json::object();
    std::optional<QString> m_refusal;
};
