// The window's polling loop against the stand-in phone over Bonjour on a
// private network: what one pass asks the phone for while it answers, while
// it is gone and while a user action runs, and how ending the loop through
// the window's model stops it.
#include "app/release.h"
#include "app/start_task.h"
#include "app/window_model.h"
#include "link/store.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable texts in the failures of this file.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using testing_support::OnlyPhone;
using testing_support::PhoneSim;
using testing_support::runWithin;
using testing_support::waitUntil;

const QString phoneName = QStringLiteral("Loop Test Phone");

// The real link, with every call the model tries on box noted (also those
// that never reach a phone), and a hook that runs as a call begins.
class WatchedState : public LinkState {
public:
    QStringList tried;
    std::function<void(const QString &method)> onCall;

protected:
    QCoro::Task<QString> callBox(QString method, Json params) override
    {
        tried.append(method);
        if (onCall) onCall(method);
        co_return co_await LinkState::callBox(std::move(method), std::move(params));
    }
};

class PollingLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        PhoneSim::Options options;
        options.name = phoneName;
        options.publish = true;
        options.trusted = false;
        options.allowTimeout = 60;
        options.workSeconds = 0;
        phone = std::make_unique<PhoneSim>(options);
        phone->pairWith(pair);
        ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
    }

    // The methods of the requests the phone received since mark (a count
    // of requests), in order; every event printed so far is read first.
    QStringList receivedSince(qsizetype mark)
    {
        if (phone->isRunning()) {
            EXPECT_TRUE(phone->sync(10000));
        }
        QStringList methods;
        const QList<Json> requests = phone->events(QStringLiteral("request"));
        for (qsizetype i = mark; i < requests.size(); ++i)
            methods.append(QString::fromStdString(requests[i].value("method", "")));
        return methods;
    }
    qsizetype received()
    {
        if (phone->isRunning()) {
            EXPECT_TRUE(phone->sync(10000));
        }
        return phone->events(QStringLiteral("request")).size();
    }

    testing_support::TempHome home;
    SavedPair pair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")};
    OnlyPhone only{phoneName};
    // The release check at start goes to a closed local port.
    ReleaseSite::TestSite site{QStringLiteral("https://127.0.0.1:9"), 2s};
    Worker worker{std::nullopt};
    std::unique_ptr<PhoneSim> phone;
};

const QStringList firstPass = {"projects_json", "project_poster", "project_poster", "templates_mine", "templates_json",
                               "layouts_json"};

TEST_F(PollingLoop, APassLoadsOnlyWhatThePhoneCanGiveNow)
{
    // One model through the cases, in this order: each pass starts from what
    // the earlier ones left.
    WatchedState state;
    struct Case {
        const char *name;
        std::function<void()> before;
        QStringList received;
        QStringList tried;
        bool reachable;
        // None: not checked (the network may still remember a phone that
        // has just gone, for a second or so).
        std::optional<QStringList> devices;
    };
    const std::vector<Case> cases = {
        {"the phone answers, nothing runs: the list, both posters, the own templates, the gallery, the layouts",
         [] {}, firstPass, firstPass, true, QStringList{phoneName}},
        {"again: posters unchanged and the own templates known, so neither is asked for",
         [] {}, {"projects_json", "templates_json", "layouts_json"}, {"projects_json", "templates_json", "layouts_json"},
         true, QStringList{phoneName}},
        {"the phone is gone: only the quiet refresh is tried, and it fails",
         [&] { phone->stop(); }, {}, {"projects_json"}, false, std::nullopt},
        {"the phone is back: the refresh finds it, and the loads come again",
         [&] { ASSERT_TRUE(phone->start()) << phone->failure().toStdString(); },
         {"projects_json", "templates_json", "layouts_json"}, {"projects_json", "templates_json", "layouts_json"}, true,
         QStringList{phoneName}},
        {"a new poster on the phone: only that one is fetched",
         [&] {
             phone->touch(QStringLiteral("p-somtam"));
             ASSERT_TRUE(phone->waitFor(QStringLiteral("stamp"), 10000));
         },
         {"projects_json", "project_poster", "templates_json", "layouts_json"},
         {"projects_json", "project_poster", "templates_json", "layouts_json"}, true, QStringList{phoneName}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const qsizetype mark = received();
        state.tried.clear();
        runWithin(60s, StartTask::pass(state));
        EXPECT_EQ(receivedSince(mark), c.received);
        EXPECT_EQ(state.tried, c.tried);
        EXPECT_EQ(state.reachable(), c.reachable);
        if (c.devices) {
            EXPECT_EQ(state.devices(), *c.devices);
        }
        EXPECT_EQ(state.pairs().size(), 1);
    }
    // What the loads brought is in the model.
    EXPECT_EQ(state.posters().keys(), QStringList({"p-coffee", "p-somtam"}));
    EXPECT_FALSE(state.myTemplates().isEmpty());
    EXPECT_FALSE(state.layouts().isEmpty());
}

TEST_F(PollingLoop, APassWhileAUserActionRunsLoadsNothing)
{
    WatchedState state;
    runWithin(30s, state.loadProjects());
    ASSERT_EQ(state.picked(), QStringLiteral("p-coffee"));

    // Opening another project waits for the user on the phone: the action
    // shows its busy text all that time.
    state.setPicked(QStringLiteral("p-somtam"));
    auto opening = state.openPicked();
    ASSERT_TRUE(phone->waitFor(QStringLiteral("ask"), 10000));
    ASSERT_TRUE(state.busy());
    const qsizetype mark = received();
    state.tried.clear();

    runWithin(20s, StartTask::pass(state));
    EXPECT_EQ(receivedSince(mark), QStringList());
    EXPECT_EQ(state.tried, QStringList());
    EXPECT_EQ(state.devices(), QStringList({phoneName}));

    // The action itself is unharmed by the pass: opened, it reads the list.
    phone->allow();
    EXPECT_TRUE(runWithin(30s, std::move(opening)));
    EXPECT_EQ(state.busy(), std::nullopt);
    EXPECT_EQ(receivedSince(mark), QStringList({"projects_json"}));
}

TEST_F(PollingLoop, EndingTheLoopThroughTheWindowsModel)
{
    // When the window goes: in the pause after the first pass, while the
    // first pass still looks for phones, or as it begins the call named.
    enum class When { pause, browse, call };
    struct Case {
        const char *name;
        std::chrono::milliseconds pause;
        When when;
        QString call;
    };
    const std::vector<Case> cases = {
        {"during the pause: ends at once, far sooner than the pause", 1h, When::pause, {}},
        {"during a pass's call: the rest of the pass runs, no further one begins", 50ms, When::call,
         QStringLiteral("templates_mine")},
        {"during a pass's browse: the pass still runs to its end", 50ms, When::browse, {}},
    };
    // Each case has a model of its own, so its first pass asks for everything.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WatchedState state;
        LinkWindowModel model(state, worker, home.path() + QStringLiteral("/settings.ini"));
        model.setPause(c.pause);
        int changes = 0;
        QObject::connect(&model, &LinkWindowModel::runningChanged, [&] { ++changes; });
        bool ended = false;
        auto end = [&] {
            ended = true;
            model.end();
        };
        if (c.when == When::call)
            state.onCall = [&](const QString &method) {
                if (method == c.call && !ended) end();
            };
        const qsizetype mark = received();

        model.begin({QStringLiteral("quillora-link-app")});
        ASSERT_TRUE(model.running());
        if (c.when == When::pause) {
            // The first pass is over once the layouts arrived: its last step.
            ASSERT_TRUE(waitUntil([&] { return !state.layouts().isEmpty(); }));
            end();
        } else if (c.when == When::browse) {
            end();
        }
        EXPECT_TRUE(waitUntil([&] { return !model.running(); }, 30s));
        EXPECT_TRUE(ended);
        EXPECT_EQ(changes, 1);
        // Time for several more passes, had the loop gone on.
        waitUntil([] { return false; }, 500ms);
        EXPECT_EQ(receivedSince(mark), firstPass);
        EXPECT_FALSE(model.running());
    }
}

TEST_F(PollingLoop, ThePreviewOfTheRealAppMakesNoNetworkCall)
{
    // The app's own home, holding the pairing with the phone on the network:
    // any browse and call would reach it.
    const QString config = home.path() + QStringLiteral("/config");
    const QString settingsFile = config + QStringLiteral("/Quillora/QuilloraLink.conf");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    const qsizetype before = phone->events().size();

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(qEnvironmentVariable("QUILLORA_BUILD_DIR") + QStringLiteral("/bin/quillora-link-app"),
              {QStringLiteral("--preview"), QStringLiteral("edit")});
    ASSERT_TRUE(app.waitForStarted(10000));
    auto pageSetting = [&] { return QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("page")); };
    EXPECT_TRUE(waitUntil([&] { return pageSetting() == QStringLiteral("edit"); }, 30s));
    // Longer than a browse and a call would take, had the loop started.
    waitUntil([] { return false; }, 4s);
    EXPECT_EQ(app.state(), QProcess::Running) << "the app ended by itself";

    // The app has no handler of its own for SIGTERM: the signal ends it.
    app.terminate();
    if (!app.waitForFinished(10000)) {
        ADD_FAILURE() << "the app did not end on SIGTERM";
        app.kill();
        app.waitForFinished(10000);
    }
    ASSERT_TRUE(phone->sync(10000));
    QStringList events;
    const QList<Json> all = phone->events();
    for (qsizetype i = before; i < all.size(); ++i) {
        const std::string name = all[i].value("event", "");
        if (name != "pong") events.append(QString::fromStdString(all[i].dump()));
    }
    EXPECT_EQ(events, QStringList()) << "the phone saw the app";
    EXPECT_EQ(pageSetting(), QStringLiteral("edit"));
    // Nor was the tool installed: the start steps did not run.
    EXPECT_FALSE(QFile::exists(LinkState::bridge()));
}

} // namespace
