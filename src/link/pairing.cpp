/*
 * Pairs with the phone. Each service is connected in mode "pair" with a key derived from the code,
 * and its hello answer must carry a pair ID and a 32-byte key. The new pair is merged into a
 * freshly read store and saved. Every failure is kept as text in the Result, a later one replacing
 * an earlier one, and the loop moves on to the next service, except when a save fails under the
 * stop rule.
 */
#include "pairing.h"

#include "error.h"
#include "wire.h"

namespace Pairing {

std::optional<SavedPair> fromAnswer(const Json &answer)
{
    const std::optional<QString> pairID = JsonText::text(answer, "pairID");
    const std::optional<QString> keyText = JsonText::text(answer, "key");
    const std::optional<QByteArray> key = keyText ? JsonText::base64(*keyText) : std::nullopt;
    if (!pairID || !key || key->size() != LinkWire::keySize) return std::nullopt;
    return SavedPair{*pairID, *key, JsonText::text(answer, "device").value_or(defaultDevice)};
}

QList<SavedPair> withPair(QList<SavedPair> pairs, const SavedPair &pair)
{
    // Example: stored [A:iPhone, B:iPad] with new C:iPhone gives [B:iPad, C:iPhone].
    pairs.removeIf([&](const SavedPair &p) { return p.device == pair.device; });
    pairs.append(pair);
    return pairs;
}

QString failureText(const std::exception_ptr &error, const QString &mismatch)
{
    const QString text = describe(error);
    return text.contains(closedWords) ? mismatch : text;
}

QCoro::Task<Result> pairWith(QList<Endpoint> services, QString code, Rule rule)
{
    const QByteArray secret = LinkWire::codeKey(code);
    Result result;
    for (const Endpoint &endpoint : services) {
        std::exception_ptr error;
        Json answer;
        try {
            Connection connection = co_await connect(endpoint, QStringLiteral("pair"), QString(), secret);
            // Only the hello answer is needed.
            connection.channel->cancel();
            answer = std::move(connection.hello);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // Overwritten by each later failure, so when no service succeeds only the last one's
            // failure is reported.
            result.failure = failureText(error, rule.mismatch);
            continue;
        }
        const std::optional<SavedPair> pair = fromAnswer(answer);
        if (!pair) {
            result.failure = badAnswer;
            continue;
        }
        // Read again: the other program may have paired meanwhile.
        const QList<SavedPair> list = withPair(Store::read(), *pair);
        try {
            Store::save(list);
        } catch (...) {
            if (rule.afterSaveFailure == AfterSaveFailure::stop) {
                // Under stop the raw text is kept, without the mismatch substitution, and no
                // further service is tried.
                result.failure = describe(std::current_exception());
                co_return result;
            }
            result.failure = failureText(std::current_exception(), rule.mismatch);
            continue;
        }
        result.pair = pair;
        result.saved = list;
        co_return result;
    }
    co_return result;
}

} // namespace Pairing
