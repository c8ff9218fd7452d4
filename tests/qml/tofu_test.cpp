// Every text the window shows, on each of its pages and in the caption
// question, drawn with the font its item uses: no character may come out as
// the missing-glyph box (a Thai or icon font that is not there). And every
// control a person can reach has a name for screen readers and tells them
// whether it can be used.
//
// Walks whatever the pages hold, so new views are checked as they come.

#include "app/linkstate.h"
#include "app/window_model.h"
#include "support/testing.h"
#include "window_setup.h"
#include "worker/worker.h"

#include <QAccessible>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <gtest/gtest.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

using testing_support::waitUntil;

// Readable texts in the failures of this file.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The text an item draws, as plain text.
QString shownText(const QQuickItem *item)
{
    QString text = item->property("text").toString();
    // Qt::PlainText is 0; anything else may carry markup.
    if (item->property("textFormat").toInt() != Qt::PlainText && Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

bool drawsMissingGlyph(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return true;
    return false;
}

// The characters of text (whole grapheme clusters, so a Thai vowel stays
// with its consonant) that font cannot draw; empty when it draws them all.
QStringList missingGlyphs(const QString &text, const QFont &font)
{
    QStringList missing;
    if (!drawsMissingGlyph(text, font)) return missing;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = clusters.toNextBoundary(); to > 0; from = to, to = clusters.toNextBoundary()) {
        const QString cluster = text.mid(from, to - from);
        if (cluster.trimmed().isEmpty() || !drawsMissingGlyph(cluster, font)) continue;
        QString named = u'"' + cluster + QStringLiteral("\" (");
        for (char32_t c : cluster.toUcs4()) named += QStringLiteral("U+%1 ").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        named.chop(1);
        missing.append(named + u')');
    }
    // The whole text failed though no piece does alone: name the text.
    if (missing.isEmpty()) missing.append(QStringLiteral("(in context)"));
    return missing;
}

bool isA(const QObject *object, const char *className)
{
    return object->inherits(className);
}

void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    if (!item->isVisible()) return;
    visit(item);
    for (QQuickItem *child : item->childItems()) walk(child, visit);
}

// Controls a person reaches by keyboard or pointer. Inputs that are a part
// of a combo box or spin box are named through that control.
bool isControl(const QQuickItem *item)
{
    if (isA(item, "QQuickAbstractButton") || isA(item, "QQuickComboBox") || isA(item, "QQuickSpinBox") ||
        isA(item, "QQuickSlider") || isA(item, "QQuickRangeSlider"))
        return true;
    if (!isA(item, "QQuickTextInput") && !isA(item, "QQuickTextEdit")) return false;
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (isA(up, "QQuickComboBox") || isA(up, "QQuickSpinBox")) return false;
    return true;
}

QString describe(const QQuickItem *item)
{
    QString what = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty()) what += QStringLiteral(" \"") + item->objectName() + u'"';
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) what += QStringLiteral(" text \"") + text + u'"';
    return what;
}

struct Seen {
    QStringList texts;          // every non-empty text checked
    QStringList missingGlyphs;  // "text: characters"
    QStringList unnamed;        // controls without an accessible name
    QStringList disabled;       // controls that cannot be used
    QStringList wrongState;     // controls whose disabled state is not their enabling
};

Seen look(QQuickWindow &window)
{
    Seen seen;
    walk(window.contentItem(), [&](QQuickItem *item) {
        if (isA(item, "QQuickText") || isA(item, "QQuickTextEdit") || isA(item, "QQuickTextInput")) {
            const QString text = shownText(item);
            if (!text.trimmed().isEmpty()) {
                seen.texts.append(text);
                const QStringList missing = missingGlyphs(text, item->property("font").value<QFont>());
                if (!missing.isEmpty())
                    seen.missingGlyphs.append(QStringLiteral("\"%1\": %2").arg(text, missing.join(QStringLiteral(", "))));
            }
        }
        if (isControl(item)) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty()) seen.unnamed.append(describe(item));
            if (!item->isEnabled()) seen.disabled.append(item->objectName());
            if (accessible && bool(accessible->state().disabled) == item->isEnabled())
                seen.wrongState.append(describe(item) + (item->isEnabled() ? QStringLiteral(" is reported disabled")
                                                                           : QStringLiteral(" is reported enabled")));
        }
    });
    return seen;
}

// Lets the window lay out and draw what changed.
void settle(QQuickWindow &window)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // The page left behind goes (processEvents alone keeps it).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.grabWindow();
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(20);
        while (wait.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

std::string lines(const QStringList &list)
{
    return (QStringLiteral("\n  ") + list.join(QStringLiteral("\n  "))).toStdString();
}

class WindowTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s = new Shared;
        qputenv("HOME", s->home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (s->home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (s->home.path() + QStringLiteral("/config")).toUtf8());
        s->state = std::make_unique<LinkState>();
        s->state->loadSample();
        s->worker = std::make_unique<Worker>(std::nullopt);
        s->model = std::make_unique<LinkWindowModel>(*s->state, *s->worker, s->home.path() + QStringLiteral("/settings.ini"));
        s->engine = std::make_unique<QQmlApplicationEngine>();
        WindowSetup::prepare(*s->engine, *s->model);
        s->engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillora/Link/Main.qml")));
        if (!s->engine->rootObjects().isEmpty()) s->window = qobject_cast<QQuickWindow *>(s->engine->rootObjects().first());
    }
    static void TearDownTestSuite()
    {
        delete s;
        s = nullptr;
    }
    void SetUp() override { ASSERT_NE(s->window, nullptr) << "Main.qml did not load"; }

    struct Shared {
        QTemporaryDir home;
        std::unique_ptr<LinkState> state;
        std::unique_ptr<Worker> worker;
        std::unique_ptr<LinkWindowModel> model;
        std::unique_ptr<QQmlApplicationEngine> engine;
        QQuickWindow *window = nullptr;

        ~Shared() { engine.reset(); }
    };
    static inline Shared *s = nullptr;
};

TEST(MissingGlyphCheck, SeesABoxAndOnlyABox)
{
    WindowSetup::loadFonts();
    QFont text(QStringLiteral("Noto Sans"));
    QFont icons(QStringLiteral("Material Icons"));
    struct Case {
        const char *name;
        QString text;
        QFont font;
        QStringList missing;
    };
    const std::vector<Case> cases = {
        {"Latin", QStringLiteral("Quillora Link"), text, {}},
        {"Thai with marks above and below", QStringLiteral("ซับไม่ได้ผูกกับคลิป · ถ้ำ ฤๅษี"), text, {}},
        {"an icon by its codepoint", QStringLiteral("\ue9b0"), icons, {}},
        // An unassigned codepoint: no font draws it.
        {"a character no font has, amid Thai", QStringLiteral("ปุ่ม\u0378ลบ"), text, {QStringLiteral("\"\u0378\" (U+0378)")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(missingGlyphs(c.text, c.font), c.missing);
    }
}

TEST_F(WindowTexts, EveryPageDrawsEveryCharacterAndNamesEveryControlAndItsEnabling)
{
    QMap<QString, QStringList> disabled; // objectNames by page
    for (const QString &page : LinkWindowModel::pages()) {
        SCOPED_TRACE(page.toStdString());
        s->model->setPageRaw(page);
        settle(*s->window);
        const Seen seen = look(*s->window);
        // The walk reached the page: its footer at least.
        EXPECT_TRUE(seen.texts.contains(QStringLiteral(
            "ทุกงานแก้เข้าเป็นข้อเสนอ · คลิปไม่ออกจาก iPhone / iPad · ไม่มีข้อมูลผ่านเซิร์ฟเวอร์ของ Quillora")));
        EXPECT_TRUE(seen.missingGlyphs.isEmpty()) << "page " << page.toStdString() << ": characters drawn as a box:"
                                                  << lines(seen.missingGlyphs);
        EXPECT_TRUE(seen.unnamed.isEmpty()) << "page " << page.toStdString()
                                            << ": controls without an accessible name:" << lines(seen.unnamed);
        EXPECT_TRUE(seen.wrongState.isEmpty()) << "page " << page.toStdString()
                                               << ": controls told wrongly to screen readers:" << lines(seen.wrongState);
        disabled.insert(page, seen.disabled);
    }
    // The sample leaves these unusable, so the check above saw disabled
    // controls: no command typed; no Codex folder in the test's home.
    EXPECT_TRUE(disabled.value(QStringLiteral("edit")).contains(QStringLiteral("sendButton")));
    EXPECT_FALSE(disabled.value(QStringLiteral("programs")).isEmpty());
}

// What screen readers are sent, by the item it is about.
QList<std::pair<QObject *, QAccessible::State>> announced;
void recordAnnouncement(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::StateChanged)
        announced.append({event->object(), static_cast<QAccessibleStateChangeEvent *>(event)->changedStates()});
}

TEST_F(WindowTexts, AControlThatBecomesUsableOrNotIsAnnounced)
{
    s->model->setPageRaw(QStringLiteral("edit"));
    settle(*s->window);
    auto *send = s->window->findChild<QQuickItem *>(QStringLiteral("sendButton"));
    ASSERT_NE(send, nullptr);
    ASSERT_FALSE(send->isEnabled()) << "no command typed yet";
    // As a screen reader does: it asks before it listens.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(send);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().disabled);

    announced.clear();
    const QAccessible::UpdateHandler platform = QAccessible::installUpdateHandler(recordAnnouncement);
    const auto disabledChangeOfSend = [&] {
        return std::count_if(announced.cbegin(), announced.cend(),
                             [&](const auto &a) { return a.first == send && a.second.disabled; });
    };
    s->state->setCommand(QStringLiteral("ตัดช่วงเงียบออก"));
    EXPECT_TRUE(waitUntil([&] { return disabledChangeOfSend() == 1; }));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(accessible->state().disabled);
    s->state->setCommand(QString());
    EXPECT_TRUE(waitUntil([&] { return disabledChangeOfSend() == 2; }));
    EXPECT_TRUE(accessible->state().disabled);
    QAccessible::installUpdateHandler(platform);
}

TEST_F(WindowTexts, TheCaptionQuestionDrawsItsTexts)
{
    s->model->setPageRaw(QStringLiteral("edit"));
    const QString question = QStringLiteral("คำบรรยายไม่ได้ผูกกับคลิป · ให้คำบรรยายเลื่อนตามคลิปที่ถูกตัดหรือย้ายด้วยไหม หรือให้อยู่ที่เดิม?");
    s->state->setCaptionQuestion(CaptionQuestion{QUuid::createUuid(), question, Json::array({2}), std::nullopt});
    settle(*s->window);
    const Seen seen = look(*s->window);
    s->state->setCaptionQuestion(std::nullopt);
    settle(*s->window);

    for (const QString &text : {QStringLiteral("ซับไม่ได้ผูกกับคลิป (โซ่ซับปิดอยู่)"), question,
                                QStringLiteral("เลื่อนซับตาม และผูกซับกับคลิป (แนะนำ)"), QStringLiteral("ไม่เลื่อนซับ"),
                                QStringLiteral("ยกเลิก")})
        EXPECT_TRUE(seen.texts.contains(text)) << "not shown: " << text.toStdString();
    EXPECT_TRUE(seen.missingGlyphs.isEmpty()) << "characters drawn as a box:" << lines(seen.missingGlyphs);
    EXPECT_TRUE(seen.unnamed.isEmpty()) << "controls without an accessible name:" << lines(seen.unnamed);
    // Closed again: its texts are gone from the window.
    EXPECT_FALSE(look(*s->window).texts.contains(question));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // As when a screen reader listens: controls give accessibility their
    // names only then. (The offscreen platform has no bridge to do it.)
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
