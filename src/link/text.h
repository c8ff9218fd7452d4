#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// User-perceived characters (extended grapheme clusters), the unit in which
// the programs count and cut texts. ICU segments them: its cost grows with the
// text and with nothing else, whatever the script.
namespace LinkText {

// Walks the characters of a text one after another and segments only as far
// as it is asked. The text must outlive the walk.
class Clusters {
public:
    // ICU positions are 32-bit: a longer text is segmented in windows of this
    // many code units (tests pass small windows).
    static constexpr qsizetype defaultWindow = qsizetype(1) << 30;

    explicit Clusters(QStringView text, qsizetype window = defaultWindow);
    ~Clusters();
    Clusters(const Clusters &) = delete;
    Clusters &operator=(const Clusters &) = delete;

    // The end (offset in code units) of the next character, or -1 after the
    // last one.
    qsizetype next();

private:
    void openWindow(qsizetype from);

    QStringView m_text;
    qsizetype m_window;
    void *m_breaker = nullptr;  // UBreakIterator; none when ICU failed
    qsizetype m_start = 0;      // the current window
    qsizetype m_end = 0;
    qsizetype m_last = 0;       // the end of the last character handed out
};

// How many characters text holds.
qsizetype count(QStringView text);

// The first n characters of text (all of it when it has no more than n);
// segments no further than the n-th character.
QString first(const QString &text, qsizetype n);

// The first n characters of UTF-8 bytes that come piece by piece, as they
// read once all have come: empty when any of the bytes were not valid UTF-8.
// Keeps no more of the bytes than those n characters need; the rest is only
// checked.
class Utf8Head {
public:
    // Bytes decoded at a time while characters are still missing.
    static constexpr qsizetype slice = 16384;

    explicit Utf8Head(qsizetype characters);

    void append(QByteArrayView bytes);
    QString text() const;
    // Code units kept so far (bounded once n characters are complete).
    qsizetype kept() const { return m_text.size(); }

private:
    void decode(QByteArrayView data);

    qsizetype m_limit;
    QByteArray m_pending;     // a sequence cut off at the end of the last piece
    QString m_text;           // what was decoded, until n characters are complete
    qsizetype m_settled = 0;  // m_text up to here holds complete characters
    qsizetype m_counted = 0;  // how many
    bool m_full = false;
    bool m_valid = true;
};

} // namespace LinkText
