#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
// Deletes the pairing file and every copy of it that save set aside, looking
// in the folder itself only; a symbolic link there is deleted, never what it
// points to. Returns one text per file that is still there (a missing file or
// folder is no failure).
QStringList removeAll();
// The reading rule: every pair, or an empty list on any problem at all.
QList<SavedPair> read();
// Encoding shared by save and read (and tests).
QByteArray encode(const QList<SavedPair> &pairs);
std::optional<QList<SavedPair>> decode(const QByteArray &bytes);

// File helpers shared with the log file. Both return 0 or the errno.
// Creates the folder (and missing parents with default modes); only a newly
// created folder itself gets 0700.
int makeFolder();
// Writes bytes to a fresh file beside path, syncs it and renames it over
// path, so readers see the old or the new whole file and the bytes are never
// readable by others before the mode is set. The new file gets mode exactly
// (the umask aside). With Replace::keeping, a symbolic link at path is
// followed and its target replaced instead of the link, and a file already
// there passes its mode on to the new one; mode then serves a new file only.
enum class Replace { fresh, keeping };
int replaceFile(const QString &path, const QByteArray &bytes, unsigned mode = 0600, Replace how = Replace::fresh);
} // namespace Store
