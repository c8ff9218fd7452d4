// Counting and cutting user-perceived characters, whole texts, texts walked
// in windows, and UTF-8 that comes piece by piece.

#include "link/text.h"

#include <QStringDecoder>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every character of text as its own string, in order.
QStringList characters(const QString &text, qsizetype window = LinkText::Clusters::defaultWindow)
{
    QStringList out;
    LinkText::Clusters clusters(text, window);
    qsizetype start = 0;
    // next returns the end offset of each following character and -1 once the text is used up, so
    // consecutive offsets cut the text: "a\r\nb" gives 1, 3, 4, that is "a", "\r\n", "b".
    for (qsizetype end = clusters.next(); end != -1; end = clusters.next()) {
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

struct CharacterCase {
    const char *name;
    QString text;
    QStringList expected;  // the characters, in order
};

// The cases cover Thai marks, emoji joined by ZWJ or modified, flags, CRLF, Hangul jamo, and a
// lone surrogate, which must come out as its own character.
const CharacterCase characterCases[] = {
    {"empty", QString(), {}},
    {"Thai vowel mark twice", QStringLiteral("กิิ"), {QStringLiteral("กิิ")}},
    {"Thai tone mark three times", QStringLiteral("ก่่่"), {QStringLiteral("ก่่่")}},
    {"Thai sara am after a tone mark", QStringLiteral("น้ำ"), {QStringLiteral("น้ำ")}},
    {"Thai sara am alone after a consonant", QStringLiteral("ทำนา"),
     {QStringLiteral("ทำ"), QStringLiteral("น"), QStringLiteral("า")}},
    {"Thai leading vowel is a character of its own", QStringLiteral("เกม"),
     {QStringLiteral("เ"), QStringLiteral("ก"), QStringLiteral("ม")}},
    {"Thai mark sequences side by side", QStringLiteral("กิิก่่่น้ำ"),
     {QStringLiteral("กิิ"), QStringLiteral("ก่่่"), QStringLiteral("น้ำ")}},
    {"Thai mark with nothing before it", QStringLiteral("\u0E34ก"), {QStringLiteral("\u0E34"), QStringLiteral("ก")}},
    {"emoji family joined by ZWJ", QStringLiteral("👨‍👩‍👧"), {QStringLiteral("👨‍👩‍👧")}},
    {"emoji with skin tone and ZWJ", QStringLiteral("👩🏽‍💻x"), {QStringLiteral("👩🏽‍💻"), QStringLiteral("x")}},
    {"ZWJ after a letter joins nothing further", QStringLiteral("a\u200D👍"),
     {QStringLiteral("a\u200D"), QStringLiteral("👍")}},
    {"two flags", QStringLiteral("🇹🇭🇯🇵"), {QStringLiteral("🇹🇭"), QStringLiteral("🇯🇵")}},
    {"odd regional indicator", QStringLiteral("🇹🇭🇯"), {QStringLiteral("🇹🇭"), QStringLiteral("🇯")}},
    {"combining marks on a Latin letter", QStringLiteral("e\u0301\u0302a"),
     {QStringLiteral("e\u0301\u0302"), QStringLiteral("a")}},
    {"combining mark after Thai", QStringLiteral("ก\u0301a"), {QStringLiteral("ก\u0301"), QStringLiteral("a")}},
    {"CRLF is one character", QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("b")}},
    {"LF CR is two", QStringLiteral("\n\r"), {QStringLiteral("\n"), QStringLiteral("\r")}},
    {"Hangul jamo make one syllable", QStringLiteral("\u1100\u1161\u11A8한"),
     {QStringLiteral("\u1100\u1161\u11A8"), QStringLiteral("한")}},
    {"Thai then emoji then Latin", QStringLiteral("ก👍x"), {QStringLiteral("ก"), QStringLiteral("👍"), QStringLiteral("x")}},
    {"Thai with an emoji modifier between", QStringLiteral("น้ำ👍🏽ก"),
     {QStringLiteral("น้ำ"), QStringLiteral("👍🏽"), QStringLiteral("ก")}},
    {"flag after Thai", QStringLiteral("ไทย🇹🇭"),
     {QStringLiteral("ไ"), QStringLiteral("ท"), QStringLiteral("ย"), QStringLiteral("🇹🇭")}},
    {"Latin, Thai and an emoji family", QStringLiteral("ok: น้ำ👨‍👩‍👧"),
     {QStringLiteral("o"), QStringLiteral("k"), QStringLiteral(":"), QStringLiteral(" "), QStringLiteral("น้ำ"),
      QStringLiteral("👨‍👩‍👧")}},
    {"precomposed Latin then Thai with a mark", QStringLiteral("éก้"), {QStringLiteral("é"), QStringLiteral("ก้")}},
    {"lone surrogate", QString(QChar(0xD800)) + u'a', {QString(QChar(0xD800)), QStringLiteral("a")}},
};

class CharacterTable : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(CharacterTable, CountedCutAndWalked)
{
    const CharacterCase &c = GetParam();
    // The walker, count and first must all agree on the same characters.
    EXPECT_EQ(characters(c.text), c.expected);
    EXPECT_EQ(LinkText::count(c.text), c.expected.size());
    // n runs from 0 to one past the count; for "a\r\nb", first with n=2 gives "a\r\n", and the
    // larger n give the whole text.
    for (qsizetype n = 0; n <= c.expected.size() + 1; ++n)
        EXPECT_EQ(LinkText::first(c.text, n), c.expected.mid(0, n).join(QString())) << n;
}

INSTANTIATE_TEST_SUITE_P(Texts, CharacterTable, ::testing::ValuesIn(characterCases), [](const auto &info) {
    std::string name;
    // Test names must be identifiers, so every non-alphanumeric byte becomes '_'; the uchar cast
    // keeps isalnum from seeing a negative char.
    for (const char *p = info.param.name; *p; ++p) name += std::isalnum(uchar(*p)) ? *p : '_';
    return name;
});

TEST(Characters, FirstOfAnyCountKeepsShortTexts)
{
    const QString text = QStringLiteral("น้ำ");
    // A negative count gives an empty text, and a count past the end gives the whole text.
    EXPECT_EQ(LinkText::first(text, -1), QString());
    EXPECT_EQ(LinkText::first(text, 1), text);
    EXPECT_EQ(LinkText::first(text, 1000), text);
}

// Every text of the table one after another: windows that hold at least the
// longest character (and one more code unit, in case a window would end
// inside a surrogate pair) find exactly the characters of the whole text.
TEST(Characters, WindowsFindTheSameCharacters)
{
    QString all;
    QStringList expected;
    qsizetype longest = 0;
    for (const CharacterCase &c : characterCases) {
        all += c.text;
        expected += c.expected;
        // longest is counted in UTF-16 code units, the unit the window is measured in.
        for (const QString &ch : c.expected) longest = std::max(longest, ch.size());
    }
    // Gluing texts together may join their ends; the whole text is segmented
    // once to know its characters.
    const QStringList whole = characters(all);
    // Up to three characters of the separate texts may merge across their joins; the whole text,
    // walked at once, is the reference.
    ASSERT_GE(whole.size(), expected.size() - 3);
    // Every window size from longest+1 to one past the text's length must give the same
    // characters; ASSERT stops at the first window that differs.
    for (qsizetype window = longest + 1; window <= all.size() + 1; ++window)
        ASSERT_EQ(characters(all, window), whole) << "window " << window;
}

TEST(Characters, CharacterLongerThanAWindowIsCutThere)
{
    // The text is 'e' with 50 combining acute marks, one 51-unit character, then 'x'.
    const QString huge = u'e' + QString(50, QChar(0x0301)) + u'x';
    // A window of 8 cannot hold that character, so the walker cuts it into pieces no longer than 8
    // units, and together they still rebuild the text.
    const QStringList pieces = characters(huge, 8);
    EXPECT_EQ(pieces.join(QString()), huge);
    for (const QString &p : pieces) EXPECT_LE(p.size(), 8);
    EXPECT_EQ(pieces.last(), QStringLiteral("x"));
}

TEST(Characters, LongTextCountedAndCut)
{
    // Each repeat is 12 code units but 10 characters, because น้ำ is one character, so 100000
    // repeats count 1000000.
    const QString long_ = repeat(QStringLiteral("ภาษาไทยน้ำใจ"), 100000);
    const QString cut = LinkText::first(long_, 5);
    EXPECT_EQ(cut, QStringLiteral("ภาษาไ"));
    EXPECT_EQ(LinkText::count(long_), 1000000);
}

// ---------------------------------------------------------------------------
// UTF-8 piece by piece

// What the whole output reads as at once: strict UTF-8, then the first n.
QString atOnce(const QByteArray &bytes, qsizetype n)
{
    // Stateless, so no state is kept between calls; ConvertInitialBom keeps a leading BOM as
    // U+FEFF in the text. Any decoding error anywhere empties the result, which is the rule
    // Utf8Head must match.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : LinkText::first(text, n);
}

QString inPieces(const QByteArray &bytes, qsizetype n, qsizetype piece)
{
    LinkText::Utf8Head head(n);
    // The bytes are fed in slices of piece bytes, with a shorter final slice, so sequences get
    // split at every possible place.
    for (qsizetype at = 0; at < bytes.size(); at += piece) head.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    return head.text();
}

struct HeadCase {
    const char *name;
    QByteArray bytes;
    qsizetype n;
    QString expected;
};

// An invalid byte makes the result empty even when it comes long after the n characters, so
// Utf8Head must keep checking bytes after the cut. Input that ends inside a sequence also yields
// an empty result.
const HeadCase headCases[] = {
    {"nothing", QByteArray(), 3, QString()},
    {"fewer characters than asked", QByteArray("ab"), 3, QStringLiteral("ab")},
    {"Thai cut to three", QStringLiteral("กิิก่่่น้ำเกม").toUtf8(), 3, QStringLiteral("กิิก่่่น้ำ")},
    {"last character keeps its marks", QStringLiteral("abน้ำ").toUtf8(), 3, QStringLiteral("abน้ำ")},
    {"emoji family", QStringLiteral("👨‍👩‍👧👨‍👩‍👧x").toUtf8(), 1, QStringLiteral("👨‍👩‍👧")},
    {"CRLF", QByteArray("a\r\nb"), 2, QStringLiteral("a\r\n")},
    {"byte order mark is a character", QByteArray("\xEF\xBB\xBF" "ab"), 2, QString(QChar(0xFEFF)) + u'a'},
    {"invalid byte before the cut", QByteArray("a\xff" "bcdef"), 3, QString()},
    {"invalid byte long after the cut", QStringLiteral("ภาษาไทย").toUtf8() + "\xff", 2, QString()},
    {"stray continuation byte after the cut", QByteArray("abcdef\x80"), 2, QString()},
    {"overlong form after the cut", QByteArray("abcdef\xC0\xAF"), 2, QString()},
    {"encoded surrogate after the cut", QByteArray("abcdef\xED\xA0\x80"), 2, QString()},
    {"beyond U+10FFFF after the cut", QByteArray("abcdef\xF4\x90\x80\x80"), 2, QString()},
    {"ends inside a sequence", QByteArray("abcdef\xE0\xB8"), 2, QString()},
    {"non-character is valid", QByteArray("ab\xEF\xBF\xBE" "cd"), 4, QStringLiteral("ab\uFFFEc")},
    {"zero characters asked", QByteArray("abc"), 0, QString()},
};

class HeadTable : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadTable, ReadsAsTheWholeOutputAtOnceWhateverThePieces)
{
    const HeadCase &c = GetParam();
    EXPECT_EQ(atOnce(c.bytes, c.n), c.expected);
    // Slice sizes run from 1 to the whole input; max(1, …) still runs the empty case once, with no
    // append at all.
    for (qsizetype piece = 1; piece <= std::max<qsizetype>(1, c.bytes.size()); ++piece)
        EXPECT_EQ(inPieces(c.bytes, c.n, piece), c.expected) << "pieces of " << piece;
}

INSTANTIATE_TEST_SUITE_P(Bytes, HeadTable, ::testing::ValuesIn(headCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p) name += std::isalnum(uchar(*p)) ? *p : '_';
    return name;
});

TEST(Utf8Head, KeepsOnlyWhatTheCharactersNeed)
{
    // 8 MiB of Thai, as a child's standard error might bring it.
    const QByteArray thai = repeat(QStringLiteral("ภาษาไทยน้ำใจ "), 8 * 1024 * 1024 / 37).toUtf8();
    struct Case {
        qsizetype piece;
    } cases[] = {{1}, {7}, {4096}, {65536}, {thai.size()}};
    for (const Case &c : cases) {
        // Byte by byte only as far as long past the cut.
        const QByteArray bytes = c.piece == 1 ? thai.left(37 * 3000) : thai;
        LinkText::Utf8Head head(200);
        qsizetype most = 0;
        for (qsizetype at = 0; at < bytes.size(); at += c.piece) {
            head.append(QByteArrayView(bytes).sliced(at, std::min(c.piece, bytes.size() - at)));
            // most records the peak of kept() over all appends, not just its final value.
            most = std::max(most, head.kept());
        }
        // The first 4096 bytes hold about 110 repeats of 11 characters, far more than 200, so they
        // give the expected head.
        EXPECT_EQ(head.text(), LinkText::first(QString::fromUtf8(thai.left(4096)), 200)) << c.piece;
        // After the cut only 200 characters stay; before it, at most one
        // slice more.
        EXPECT_LE(head.kept(), 200 * 3) << c.piece;
        // The peak may exceed the final bound by at most one slice.
        EXPECT_LE(most, 200 * 3 + LinkText::Utf8Head::slice) << c.piece;
    }
}

} // namespace
