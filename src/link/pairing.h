#pragma once

#include "discovery.h"
#include "json_text.h"
#include "store.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// Pairing by the code the phone shows, one rule for the tool and the window:
// the found services are tried one after another in mode "pair" with the key
// from the code, the first that answers well gives the new pair, and it
// replaces every stored pair of the same device name. Each program browses
// itself and has its own wording.
namespace Pairing {

inline const QString badAnswer = QStringLiteral("แอปตอบผิดรูปแบบ");
// The device name when the phone's answer has none.
inline const QString defaultDevice = QStringLiteral("iPhone");

// A wrong or used code shows only as the phone closing the connection.
inline const QString closedWords = QStringLiteral("ปิดการเชื่อม");

// What a program does when the new pair cannot be written.
enum class AfterSaveFailure {
    stop,         // the phone has spent its code: report this failure as it is
    nextService,  // go on with the next service, as after any other failure
};

struct Rule {
    // Shown in place of any failure text that contains closedWords.
    QString mismatch;
    AfterSaveFailure afterSaveFailure = AfterSaveFailure::nextService;
};

struct Result {
    std::optional<SavedPair> pair;  // the new pair, once saved
    QList<SavedPair> saved;         // the whole list as written
    QString failure;                // otherwise the text of the last failure
};

// The new pair from the phone's answer: "pairID" a text, "key" strict Base64
// of 32 bytes, "device" a text or the default. None when the first two fail.
std::optional<SavedPair> fromAnswer(const Json &answer);

// The stored list with pair in place of every pair of its device name, last;
// the others keep their order.
QList<SavedPair> withPair(QList<SavedPair> pairs, const SavedPair &pair);

// A failure's text, with the rule's mismatch text for a closed connection.
QString failureText(const std::exception_ptr &error, const QString &mismatch);

// Tries the services in turn with the normalised code. Never throws.
QCoro::Task<Result> pairWith(QList<Endpoint> services, QString code, Rule rule);

} // namespace Pairing
