// The whole window against the stand-in phone, found over Bonjour in the
// test's own network namespace: the real model, the real polling loop and
// the real views, driven as a person would through the controls.
#include "app/linkstate.h"
#include "app/release.h"
#include "app/window_model.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "window_setup.h"
#include "worker/worker.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

namespace {

using namespace std::chrono_literals;
using testing_support::PhoneSim;
using testing_support::waitUntil;

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

// The topmost visible item at a point of the scene that takes mouse
// presses, as a click finds it (text and pictures let clicks through).
QQuickItem *topmostAt(QQuickItem *from, QPointF scene)
{
    if (!from->isVisible() || from->opacity() == 0) return nullptr;
    QList<QQuickItem *> children = from->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem *hit = topmostAt(*it, scene)) return hit;
    const QPointF local = from->mapFromScene(scene);
    const bool inside = local.x() >= 0 && local.y() >= 0 && local.x() < from->width() && local.y() < from->height();
    if (!inside || from->acceptedMouseButtons() == Qt::NoButton) return nullptr;
    // A clipping parent hides what lies outside it.
    for (QQuickItem *p = from->parentItem(); p; p = p->parentItem())
        if (p->clip() && !p->contains(p->mapFromScene(scene))) return nullptr;
    return from;
}

// Scrolls every scrolling area that holds item so that its middle shows.
void reveal(QQuickItem *item)
{
    for (QQuickItem *area = item->parentItem(); area; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable")) continue;
        auto *content = area->property("contentItem").value<QQuickItem *>();
        if (!content) continue;
        const qreal middle = item->mapToItem(content, QPointF(0, item->height() / 2)).y();
        const qreal most = std::max<qreal>(0, area->property("contentHeight").toReal() - area->height());
        area->setProperty("contentY", std::clamp<qreal>(middle - area->height() / 2, 0, most));
    }
    QCoreApplication::processEvents();
}

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
        // Claude Desktop is on this computer: its settings folder is there.
        ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/Claude")));
        PhoneSim::Options options;
        options.name = phoneName;
        options.publish = true;
        phone = std::make_unique<PhoneSim>(options);
    }
    void TearDown() override
    {
        // The loop's pass under way ends first: its calls hold the model.
        if (model) {
            model->end();
            EXPECT_TRUE(waitUntil([&] { return !model->running(); }, 30s)) << "the polling loop did not end";
        }
        engine.reset();
    }

    QString configHome() const { return home.path() + QStringLiteral("/config"); }

    // The window over a fresh model, its start task running with a short
    // pause between passes.
    void open()
    {
        state = std::make_unique<LinkState>();
        model = std::make_unique<LinkWindowModel>(*state, worker, home.path() + QStringLiteral("/settings.ini"));
        model->setPause(300ms);
        engine = std::make_unique<QQmlApplicationEngine>();
        WindowSetup::prepare(*engine, *model);
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillora/Link/Main.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        model->begin({QStringLiteral("quillora-link-app")});
    }

    QQuickItem *item(const QString &name) { return findItem(window->contentItem(), name); }
    // Waits for a visible, enabled control, scrolls it into view and clicks
    // its middle, as a person would.
    bool click(const QString &name)
    {
        QQuickItem *found = nullptr;
        const auto ready = [&] {
            found = item(name);
            return found && found->isVisible() && found->isEnabled();
        };
        // Scrolling runs the event loop, which may end in an action that
        // disables the control again: a person would wait for it as well.
        do {
            if (!waitUntil(ready, 20s)) return false;
            reveal(found);
        } while (!ready());
        window->requestActivate();
        // Nothing may lie over the control once the page has settled: rows
        // that arrived with the same answer may still be laid out.
        QPointF middle;
        QQuickItem *top = nullptr;
        const auto uncovered = [&] {
            middle = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
            top = topmostAt(window->contentItem(), middle);
            QQuickItem *hit = top;
            while (hit && hit != found) hit = hit->parentItem();
            return hit != nullptr;
        };
        if (!waitUntil(uncovered, 5s)) {
            ADD_FAILURE() << name.toStdString() << " is covered at " << middle.x() << "," << middle.y() << " by "
                          << (top ? top->metaObject()->className() : "nothing") << " "
                          << (top ? top->objectName().toStdString() : "");
            return false;
        }
        // A button must take exactly this one click.
        std::optional<QSignalSpy> clicked;
        if (found->metaObject()->indexOfSignal("clicked()") >= 0) clicked.emplace(found, SIGNAL(clicked()));
        QTest::mouseClick(window, Qt::LeftButton, {}, middle.toPoint());
        if (clicked && clicked->count() != 1) {
            ADD_FAILURE() << name.toStdString() << " took " << clicked->count() << " clicks";
            return false;
        }
        return true;
    }
    // Clicks into a text field, clears it from the keyboard and types text
    // through the input method (as Thai is typed).
    bool type(const QString &name, const QString &text)
    {
        if (!click(name)) return false;
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(window->activeFocusItem(), &typed);
        QCoreApplication::processEvents();
        return true;
    }
    // The window's own actions have all ended.
    bool idle() { return waitUntil([&] { return !state->busy(); }); }
    // The sidebar row of a page.
    bool go(const QString &page) { return click(QStringLiteral("nav-") + page); }
    // The next event of the phone with that name for which match holds.
    std::optional<Json> phoneEvent(const QString &name, const PhoneSim::Match &match = {})
    {
        return phone->waitFor(name, 30000, match);
    }

    const QString phoneName = QStringLiteral("Window Test Phone");
    testing_support::TempHome home;
    // The release check at start goes to a closed local port, never out.
    ReleaseSite::TestSite site{QStringLiteral("https://127.0.0.1:9"), 2s};
    std::unique_ptr<PhoneSim> phone;
    Worker worker{std::nullopt};
    std::unique_ptr<LinkState> state;
    std::unique_ptr<LinkWindowModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

TEST_F(WindowEndToEnd, APersonWorksThroughTheWholeWindow)
{
    ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
    open();

    {
        SCOPED_TRACE("pairing with the code the phone shows");
        ASSERT_TRUE(go(QStringLiteral("phone")));
        ASSERT_TRUE(waitUntil([&] { return state->devices().contains(phoneName); })) << "the phone is found";
        ASSERT_FALSE(phone->code().isEmpty());
        ASSERT_TRUE(type(QStringLiteral("codeField"), phone->code()));
        ASSERT_TRUE(click(QStringLiteral("pairButton")));
        ASSERT_TRUE(phoneEvent(QStringLiteral("pair"))) << "the phone paired";
        ASSERT_TRUE(waitUntil([&] { return state->pairs().size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("forget-") + state->pairs().first().id); }))
            << "the pair shows with its forget button";
    }

    ProjectRow first;
    {
        SCOPED_TRACE("the projects with a poster, and picking one");
        ASSERT_TRUE(go(QStringLiteral("projects")));
        ASSERT_TRUE(waitUntil([&] { return !state->projects().isEmpty(); })) << "the loop listed the projects";
        first = state->projects().first();
        ASSERT_TRUE(first.hasPoster);
        QQuickItem *picture = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *tile = item(QStringLiteral("tile-") + first.id);
            picture = tile ? findItem(tile, QStringLiteral("posterImage")) : nullptr;
            return picture && picture->isVisible() && picture->property("status").toInt() == 1 /* Image.Ready */;
        })) << "the poster shows on the tile of " << first.id.toStdString();
        EXPECT_FALSE(findItem(item(QStringLiteral("tile-") + first.id), QStringLiteral("posterPlaceholder"))->isVisible());
        ASSERT_TRUE(phone->sync());
        EXPECT_FALSE(phone->requests(QStringLiteral("project_poster")).empty());

        // A click on the tile picks it; nothing goes to the phone for that.
        const size_t opensBefore = phone->requests(QStringLiteral("open_project")).size();
        ASSERT_TRUE(click(QStringLiteral("tile-") + first.id));
        EXPECT_EQ(state->picked(), first.id);
        EXPECT_EQ(phone->requests(QStringLiteral("open_project")).size(), opensBefore);
    }

    {
        SCOPED_TRACE("sending a command and accepting a proposal");
        const QString command = QStringLiteral("ใส่เพลงเบา ๆ ตอนเปิด");
        ASSERT_TRUE(go(QStringLiteral("edit")));
        ASSERT_TRUE(type(QStringLiteral("commandEditor"), command));
        ASSERT_TRUE(click(QStringLiteral("sendButton")));
        const auto proposed = phoneEvent(QStringLiteral("proposals"), [&](const Json &e) { return e.value("added", 0) > 0; });
        ASSERT_TRUE(proposed) << "the phone made proposals";
        EXPECT_EQ(JsonText::text(*proposed, "id"), first.id) << "for the picked project, opened first";
        const std::vector<Json> edits = phone->requests(QStringLiteral("run_edit"));
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(JsonText::text(edits.front(), "command"), command);

        // The row of the new proposal, among any that waited before.
        const QString music = QStringLiteral("เพิ่มเพลงเบา ๆ ช่วงเปิด");
        // The phone's list is numbered ("2. …").
        const auto rowOf = [&] {
            const QStringList rows = state->waiting();
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (rows[i].endsWith(QStringLiteral(". ") + music)) return i + 1;
            return qsizetype(0);
        };
        ASSERT_TRUE(waitUntil([&] { return rowOf() > 0; })) << "the waiting list shows it";
        ASSERT_TRUE(click(QStringLiteral("accept-") + QString::number(rowOf())));
        const auto resolved = phoneEvent(QStringLiteral("resolved"));
        ASSERT_TRUE(resolved) << "the proposal was answered";
        ASSERT_EQ((*resolved)["accepted"].size(), 1u);
        EXPECT_EQ((*resolved)["accepted"][0], JsonText::utf8(music));
        EXPECT_TRUE((*resolved)["rejected"].empty());
    }

    {
        SCOPED_TRACE("applying a template");
        ASSERT_TRUE(go(QStringLiteral("templates")));
        QString chosen;
        ASSERT_TRUE(waitUntil([&] {
            for (const TemplateGroup &group : state->templateGroups())
                for (const TemplateItem &t : group.items)
                    if (QQuickItem *tile = item(QStringLiteral("templateTile-") + t.id); tile && tile->isVisible()) {
                        chosen = t.id;
                        return true;
                    }
            return false;
        })) << "the gallery shows";
        ASSERT_TRUE(click(QStringLiteral("templateTile-") + chosen));
        ASSERT_TRUE(click(QStringLiteral("applyTemplate")));
        const auto current = phoneEvent(QStringLiteral("current"));
        ASSERT_TRUE(current) << "the phone applied a template";
        EXPECT_EQ(JsonText::text(*current, "id"), chosen);
        ASSERT_TRUE(waitUntil([&] { return state->templateCurrent() == chosen; })) << "the gallery marks it in use";
        ASSERT_TRUE(idle()) << "the apply and the reloads after it ended";
    }

    {
        SCOPED_TRACE("editing and saving a layout");
        ASSERT_TRUE(go(QStringLiteral("layouts")));
        ASSERT_TRUE(waitUntil([&] { return !state->layouts().isEmpty(); })) << "the loop listed the layouts";
        const LayoutItem layout = state->layouts().first();
        ASSERT_TRUE(click(QStringLiteral("editLayout-") + layout.id));
        ASSERT_TRUE(waitUntil([&] { return state->layoutForm().has_value(); }))
            << "the form loaded; asked " << phone->requests(QStringLiteral("layout_get")).size() << " times; note "
            << state->layoutNote().value_or(QString()).toStdString();
        const QString renamed = QStringLiteral("ชุดของฉัน ") + layout.name;
        ASSERT_TRUE(type(QStringLiteral("layoutName"), renamed));
        ASSERT_TRUE(click(QStringLiteral("saveLayout")));
        const auto saved = phoneEvent(QStringLiteral("layout"));
        ASSERT_TRUE(saved) << "the phone stored the layout";
        EXPECT_EQ(JsonText::text(*saved, "id"), layout.id);
        EXPECT_EQ(JsonText::text(*saved, "name"), renamed);
        EXPECT_EQ((*saved)["new"], Json(false));
        ASSERT_TRUE(waitUntil([&] {
            return std::any_of(state->layouts().begin(), state->layouts().end(),
                               [&](const LayoutItem &l) { return l.id == layout.id && l.name == renamed; });
        })) << "the list shows the new name";
    }

    {
        SCOPED_TRACE("the MCP entry for Claude Desktop, started by the MCP SDK client");
        ASSERT_TRUE(go(QStringLiteral("programs")));
        const QString config = configHome() + QStringLiteral("/Claude/claude_desktop_config.json");
        ASSERT_TRUE(click(QStringLiteral("install-0")));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(config); })) << "the entry was written";
        ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("remove-0")) && item(QStringLiteral("remove-0"))->isVisible(); }))
            << "the row offers to remove it";

        const QString node = qEnvironmentVariable("QUILLORA_NODE");
        const QString script = qEnvironmentVariable("QUILLORA_MCP_START_ENTRY");
        if (node.isEmpty() || script.isEmpty()) GTEST_SKIP() << "node and the MCP SDK are not set up here";
        // A desktop program's start: the entry as written, in a bare environment.
        QProcess client;
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), qEnvironmentVariable("HOME"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("QUILLORA_LINK_DEVICE"), phoneName);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(node, {script, config});
        ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 120s)) << "the client ended";
        const QString said = QString::fromUtf8(client.readAll());
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0) << said.toStdString();
        // The phone's events reach this process on a pipe of their own.
        ASSERT_TRUE(phone->sync());
        EXPECT_FALSE(phone->requests(QStringLiteral("get_project")).empty()) << "the entry's server reached the phone";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
