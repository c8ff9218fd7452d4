#include "text.h"

#include <QStringDecoder>

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace LinkText {

namespace {

UBreakIterator *breaker(void *p) { return static_cast<UBreakIterator *>(p); }

// Bytes of data that end with whole UTF-8 sequences: a sequence cut off at
// the end waits for the next piece. Anything malformed is left for the
// validation to refuse.
qsizetype wholeSequences(QByteArrayView data)
{
    const qsizetype n = data.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, n); ++back) {
        const uchar c = uchar(data[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        const qsizetype length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return back < length ? n - back : n;
    }
    return n;
}

} // namespace

Clusters::Clusters(QStringView text, qsizetype window)
    : m_text(text), m_window(std::clamp<qsizetype>(window, 2, std::numeric_limits<int32_t>::max()))
{
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator *it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (it) ubrk_close(it);
        return;
    }
    m_breaker = it;
    openWindow(0);
}

Clusters::~Clusters()
{
    if (m_breaker) ubrk_close(breaker(m_breaker));
}

void Clusters::openWindow(qsizetype from)
{
    m_start = from;
    m_end = std::min(from + m_window, m_text.size());
    // Never between the two halves of a surrogate pair: a lone half would be
    // a character of its own.
    if (m_end < m_text.size() && m_end - 1 > from && m_text.at(m_end - 1).isHighSurrogate()) --m_end;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(breaker(m_breaker), reinterpret_cast<const UChar *>(m_text.utf16() + from), int32_t(m_end - from), &status);
    if (U_FAILURE(status)) {
        ubrk_close(breaker(m_breaker));
        m_breaker = nullptr;
    }
}

qsizetype Clusters::next()
{
    if (m_last >= m_text.size()) return -1;
    if (!m_breaker) {
        // Without ICU: one character per code point.
        const bool pair = m_text.at(m_last).isHighSurrogate() && m_last + 1 < m_text.size() &&
                          m_text.at(m_last + 1).isLowSurrogate();
        m_last += pair ? 2 : 1;
        return m_last;
    }
    for (;;) {
        const int32_t at = ubrk_next(breaker(m_breaker));
        if (at == UBRK_DONE) return -1;
        const qsizetype end = m_start + at;
        if (end == m_end && m_end < m_text.size()) {
            // The window's end cuts the text, maybe inside a character: the
            // next window starts at the last real boundary. A window without
            // one holds part of a single character; it is cut there.
            if (m_last > m_start) {
                openWindow(m_last);
                if (!m_breaker) return next();
                continue;
            }
            m_last = end;
            openWindow(end);
            return end;
        }
        m_last = end;
        return end;
    }
}

qsizetype count(QStringView text)
{
    Clusters clusters(text);
    qsizetype n = 0;
    while (clusters.next() != -1) ++n;
    return n;
}

QString first(const QString &text, qsizetype n)
{
    if (n <= 0) return {};
    Clusters clusters(text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype at = clusters.next();
        if (at == -1) return text;
        end = at;
    }
    return text.left(end);
}

Utf8Head::Utf8Head(qsizetype characters) : m_limit(characters), m_full(characters <= 0) {}

void Utf8Head::append(QByteArrayView bytes)
{
    if (!m_valid || bytes.isEmpty()) return;
    QByteArray joined;
    QByteArrayView data = bytes;
    if (!m_pending.isEmpty()) {
        joined = m_pending;
        joined.append(bytes);
        data = joined;
    }
    const qsizetype whole = wholeSequences(data);
    m_pending = data.sliced(whole).toByteArray();
    data = data.first(whole);

    // Decoded a slice at a time, so that a large piece is not decoded beyond
    // the characters asked for; the rest is only checked.
    while (!data.isEmpty()) {
        if (m_full) {
            m_valid = data.isValidUtf8();
            return;
        }
        qsizetype take = data.size();
        if (take > slice) take = wholeSequences(data.first(slice));
        if (take == 0) take = data.size();
        decode(data.first(take));
        if (!m_valid) return;
        data = data.sliced(take);
    }
}

void Utf8Head::decode(QByteArrayView data)
{
    // Keeps a byte order mark as the character it is, like the whole output
    // read at once.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decoder(data);
    if (decoder.hasError()) {
        m_valid = false;
        m_text.clear();
        return;
    }
    m_text += decoded;

    // Only the last character may still grow with what comes next; those
    // before it are complete.
    const qsizetype base = m_settled;
    Clusters clusters(QStringView(m_text).sliced(base));
    qsizetype end = clusters.next();
    while (end != -1) {
        const qsizetype following = clusters.next();
        if (following == -1) break;
        m_settled = base + end;
        if (++m_counted == m_limit) {
            m_text.truncate(m_settled);
            m_text.squeeze();
            m_full = true;
            return;
        }
        end = following;
    }
}

QString Utf8Head::text() const
{
    if (!m_valid || !m_pending.isEmpty()) return {};
    return m_full ? m_text : first(m_text, m_limit);
}

} // namespace LinkText
