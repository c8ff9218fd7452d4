#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One pairing with a phone.
struct SavedPair {
    QString id;      // "pairID" the phone gave
    QByteArray key;  // 32 bytes; Base64 in JSON
    QString device;  // the phone's name
};

// The shared folder and the pairing file "pairs.json".
namespace Store {
// $XDG_DATA_HOME/QuilloraLink, recomputed on each call.
QString folder();
QString file();
// Creates the folder 0700 when missing; writes the whole list atomically with
// mode 0600. A file in place that does not decode is first moved aside.
// Throws LinkError with the platform's error text.
void save(const QList<SavedPair> &pairs);
// The reading rule: every pair, or an empty list on any problem at all.
QList<SavedPair> read();
// Encoding shared by save and read (and tests).
QByteArray encode(const QList<SavedPair> &pairs);
std::optional<QList<SavedPair>> decode(const QByteArray &bytes);
} // namespace Store
