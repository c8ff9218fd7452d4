/*
 * Holds what the phone keeps across connections: its name, pairing code, pairs, fixed answers,
 * hello overrides and refusal text. load reads the pairs first and then the fixtures, where file
 * entries replace built-in ones by method. Each added pair is saved to the state file at once, and
 * newCode redraws the code and announces it with an event.
 */
#include "state.h"
#include "link/wire.h"

#include "events.h"
#include "link/crypto.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

const QString unknownMethodText = QStringLiteral("แอปไม่รู้จักคำสั่งนี้: ");

QString drawCode()
{
    // Rejection sampling keeps every alphabet character equally likely.
    const auto &alphabet = LinkWire::alphabet();
    const int n = int(alphabet.size());
    // Bytes at or above limit are dropped, so each character gets an equal number of byte values;
    // for example, with 30 characters the limit is 240 and each character takes 8 values.
    const int limit = 256 - 256 % n;
    QString code;
    // Batches of 32 bytes are drawn until 12 characters are accepted; any surplus in the last
    // batch is ignored.
    while (code.size() < 12) {
        for (char b : Crypto::randomBytes(32)) {
            const int v = static_cast<unsigned char>(b);
            if (v < limit && code.size() < 12) code.append(alphabet.at(v % n));
        }
    }
    return code;
}

} // namespace

PhoneState::PhoneState(QString device, QString code, QString stateFile)
    : m_device(std::move(device)), m_code(std::move(code)), m_stateFile(std::move(stateFile))
{
    // An empty code from the options is replaced by a random one.
    if (m_code.isEmpty()) m_code = drawCode();
}

bool PhoneState::load(const QString &fixturesFile)
{
    // A bad state file stops loading before the fixtures are read.
    if (!loadPairs()) return false;
    // The built-ins are set first; a file entry replaces a method's whole entry, not single
    // fields.
    m_fixtures = builtinFixtures();
    if (fixturesFile.isEmpty()) return true;
    QFile file(fixturesFile);
    if (!file.open(QIODevice::ReadOnly)) {
        emitEvent({{"event", "error"}, {"reason", "cannot read the fixtures file"}});
        return false;
    }
    auto fixtures = JsonText::object(file.readAll());
    if (!fixtures) {
        emitEvent({{"event", "error"}, {"reason", "the fixtures file is not a JSON object"}});
        return false;
    }
    for (auto it = fixtures->begin(); it != fixtures->end(); ++it) {
        // Loading stops at the first non-object entry, and entries merged before it are kept.
        if (!it->is_object()) {
            emitEvent({{"event", "error"}, {"reason", "fixture " + it.key() + " is not an object"}});
            return false;
        }
        m_fixtures[it.key()] = it.value();
    }
    return true;
}

bool PhoneState::loadPairs()
{
    // No state file, or one that does not exist yet, starts with no pairs; the file is written on
    // the first pairing.
    if (m_stateFile.isEmpty() || !QFileInfo::exists(m_stateFile)) return true;
    QFile file(m_stateFile);
    // A file that cannot be opened is reported the same way as one that cannot be decoded.
    const auto pairs = file.open(QIODevice::ReadOnly) ? Store::decode(file.readAll()) : std::nullopt;
    if (!pairs) {
        emitEvent({{"event", "error"}, {"reason", "the state file is not a list of pairs"}});
        return false;
    }
    m_pairs = *pairs;
    return true;
}

bool PhoneState::savePairs() const
{
    // The same shape as the computer's pairing file, so a test can copy it
    // over; written as that file is (0600, atomically).
    return m_stateFile.isEmpty() || Store::replaceFile(m_stateFile, Store::encode(m_pairs)) == 0;
}

void PhoneState::newCode()
{
    m_code = drawCode();
    emitEvent({{"event", "code"}, {"code", textValue(m_code)}});
}

const PhoneState::Pair *PhoneState::findPair(const QString &id) const
{
    const Pair *found = nullptr;
    // The search runs to the end, so with duplicate ids the last match wins.
    for (const Pair &p : m_pairs)
        if (p.id == id) found = &p;
    return found;
}

PhoneState::Pair PhoneState::addPair()
{
    // Each pair gets a new UUID text id and keySize random key bytes, and records the current
    // device name.
    const Pair fresh{QUuid::createUuid().toString(QUuid::WithoutBraces), Crypto::randomBytes(LinkWire::keySize), m_device};
    m_pairs.append(fresh);
    // A failed save is reported, but the pair is still kept in memory and returned, so the pairing
    // goes on.
    if (!savePairs()) emitEvent({{"event", "error"}, {"reason", "cannot write the state file"}});
    return fresh;
}

Json PhoneState::answer(const std::string &method, const Json &) const
{
    // Fixed answers come first; "work" otherwise answers "ok", and any other method gets an error
    // naming it.
    if (m_fixtures.contains(method)) return m_fixtures.at(method);
    if (method == "work") return {{"result", "ok"}};
    return {{"error", JsonText::utf8(unknownMethodText) + method}};
}

void PhoneState::setAnswer(const std::string &method, Json fields) { m_fixtures[method] = std::move(fields); }

Json PhoneState::helloOverrides(const std::string &mode) const
{
    return m_hello.contains(mode) ? m_hello.at(mode) : Json::object();
}

void PhoneState::setHelloOverrides(const std::string &mode, Json overrides) { m_hello[mode] = std::move(overrides); }
