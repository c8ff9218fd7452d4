// The window's model beside LinkState: the stored page, the texts the pages
// compute, the caption answer, and that each computed value tells its
// readers when what it reads changes.
#include "app/release.h"
#include "app/window_model.h"
#include "link/buildstamp.h"
#include "window_fixture.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using app_testing::ScriptedState;

const SavedPair phone{QStringLiteral("p1"), QByteArray(32, 'k'), QStringLiteral("iPhone ของนก")};

ProjectRow row(const QString &id, const QString &name)
{
    ProjectRow r;
    r.id = id;
    r.name = name;
    r.line = name;
    return r;
}

using WindowModelTest = app_testing::WindowFixture;

// Checks that setPageRaw stores whatever string it is given, while page() maps it to a known page
// name. The match is case-sensitive, so "Edit", an unknown name and the empty string all fall back
// to the projects page.
TEST_F(WindowModelTest, ThePageSettingSurvivesARestartAsTyped)
{
    // A fresh settings file starts on the projects page.
    EXPECT_EQ(model.pageRaw(), "projects");
    struct Case {
        QString raw;
        QString shown;
    };
    for (const Case &c : std::vector<Case>{{"edit", "edit"},
                                           {"update", "update"},
                                           {"Edit", "projects"},
                                           {"หน้าอื่น", "projects"},
                                           {"", "projects"}}) {
        SCOPED_TRACE(c.raw.toStdString());
        model.setPageRaw(c.raw);
        EXPECT_EQ(model.page(), c.shown);
        // Building a second model over the same state, worker and settings file reads back what
        // the first model wrote, as a restart would.
        const LinkWindowModel restarted(state, worker, settingsFile());
        EXPECT_EQ(restarted.pageRaw(), c.raw) << "kept unchanged, not validated";
        EXPECT_EQ(restarted.page(), c.shown);
    }
}

// With --preview, begin() takes the next argument as the raw page. With no argument after it, the
// stored page stays. Either way it loads the state's sample projects and makes no calls to the
// phone; end() must follow so that running() turns false again.
TEST_F(WindowModelTest, PreviewWithAPageNameWritesTheSettingAndCallsNobody)
{
    struct Case {
        QStringList arguments;
        QString page;
    };
    for (const Case &c : std::vector<Case>{{{"app", "--preview", "edit"}, "edit"},
                                           {{"app", "--preview", "nothing"}, "nothing"},
                                           {{"app", "--preview"}, "layouts"}}) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // Resets to a known page before each case, so the case with no page argument can show that
        // the stored value is kept.
        model.setPageRaw(QStringLiteral("layouts"));
        model.begin(c.arguments);
        EXPECT_EQ(model.pageRaw(), c.page);
        EXPECT_EQ(state.projects().size(), 9) << "the sample data";
        EXPECT_EQ(state.calls, 0);
        model.end();
        EXPECT_FALSE(model.running());
    }
}

// The status text depends on both pairs and reachability. With no pair it reads as unpaired even
// when reachable. With a pair and reachable it names the pair's third field. With a pair but
// unreachable it asks for the phone app to be kept open.
TEST_F(WindowModelTest, StatusAndPickedTexts)
{
    EXPECT_EQ(model.statusText(), "ยังไม่ได้จับคู่");
    state.setReachable(true);
    EXPECT_EQ(model.statusText(), "ยังไม่ได้จับคู่") << "a phone seen before does not count without a pair";
    EXPECT_FALSE(model.linked());
    state.setPairs({phone});
    EXPECT_EQ(model.statusText(), "เชื่อมกับ iPhone ของนก");
    EXPECT_TRUE(model.linked());
    state.setReachable(false);
    EXPECT_EQ(model.statusText(), "ต่อกับแอปไม่ได้ · เปิดแอปบนมือถือค้างไว้");

    // The picked text and picked name come from looking up the picked id in the state's project
    // list.
    EXPECT_EQ(model.pickedText(), "ยังไม่ได้เลือกโปรเจกต์");
    state.setProjects({row("a", "งานแรก"), row("b", "งานสอง")});
    state.setPicked(QStringLiteral("b"));
    EXPECT_EQ(model.pickedText(), "โปรเจกต์ที่เลือก: งานสอง");
    EXPECT_EQ(model.pickedName(), "งานสอง");
    // A picked id missing from the project list reads as nothing picked, and pickedName falls back
    // to an empty string.
    state.setPicked(QStringLiteral("gone"));
    EXPECT_EQ(model.pickedText(), "ยังไม่ได้เลือกโปรเจกต์");
    EXPECT_EQ(model.pickedName(), "");
}

// The banner shows only when a release is known, the page is not exactly "update", and
// setUpdateAside has not been called. When a release's last field is non-empty, it is appended
// after the version.
TEST_F(WindowModelTest, TheUpdateBannerHidesWhereAndWhenItShould)
{
    EXPECT_EQ(model.bannerText(), "") << "no release known";
    // Only the version string reaches the banner; the integer beside it and the URL are not shown.
    state.setUpdate(LinkRelease{QStringLiteral("1.4"), 14, QUrl(QStringLiteral("https://link.quillora.app/d")), {}});
    EXPECT_EQ(model.bannerText(), "มี Quillora Link รุ่นใหม่ 1.4");
    state.setUpdate(LinkRelease{QStringLiteral("1.5"), 15, QUrl(QStringLiteral("https://link.quillora.app/d")),
                                QStringLiteral("เร็วขึ้น")});
    EXPECT_EQ(model.bannerText(), "มี Quillora Link รุ่นใหม่ 1.5 · เร็วขึ้น");
    model.setPageRaw(QStringLiteral("update"));
    EXPECT_EQ(model.bannerText(), "") << "not on the update page";
    model.setPageRaw(QStringLiteral("no such page"));
    EXPECT_NE(model.bannerText(), "") << "an unknown page is not the update page";
    // From here on the banner stays empty, even with a release known and a page other than update.
    model.setUpdateAside();
    EXPECT_EQ(model.bannerText(), "");
}

// Reads through QObject::property, the same path QML uses, so these values must be declared as
// properties and not only as methods.
TEST_F(WindowModelTest, TheUpdateCardReadsTheRunningBuildAndTheSiteInUse)
{
    // As QML reads them: through the properties.
    EXPECT_EQ(model.property("versionLine").toString(), QStringLiteral("รุ่นที่ใช้อยู่: Beta ") + BuildStamp::line());
    // siteHost reports the lowercased host of the site in use, dropping the scheme and the port.
    struct Case {
        QString site;
        QString host;
    };
    for (const Case &c : std::vector<Case>{{"https://Link.Quillora.APP", "link.quillora.app"},
                                           {"https://downloads.example.test:8443", "downloads.example.test"},
                                           {"https://127.0.0.1:9", "127.0.0.1"}}) {
        SCOPED_TRACE(c.site.toStdString());
        // The TestSite object sets the site in use while it lives. It is destroyed at the end of
        // each loop iteration, so one case's site does not carry into the next.
        const ReleaseSite::TestSite site(c.site);
        EXPECT_EQ(model.property("siteHost").toString(), c.host);
    }
}

// Receives the links that QDesktopServices would hand to the browser.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // Registers this object as the handler for https links, so links that QDesktopServices would
    // open reach the open slot instead of a browser. The destructor removes the handler so later
    // tests do not deliver links here.
    OpenedLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> links;
public slots:
    // setUrlHandler finds this slot by the name passed as a string, so it must stay a slot named
    // open with a QUrl argument.
    void open(const QUrl &url) { links.append(url); }
};

// download() opens nothing while no release is known. Once one is set, it opens exactly that
// release's URL, once.
TEST_F(WindowModelTest, DownloadOpensTheKnownReleasesPageOnly)
{
    OpenedLinks opened;
    model.download();
    EXPECT_TRUE(opened.links.isEmpty()) << "no release known";
    const QUrl page(QStringLiteral("https://link.quillora.app/ios/1.4"));
    state.setUpdate(LinkRelease{QStringLiteral("1.4"), 14, page, {}});
    model.download();
    EXPECT_EQ(opened.links, QList<QUrl>{page});
}

// startLabel and modeLine follow the start mode. Only "one" and "many" are recognised, and any
// other string reads like "manual". The count appears in the label only for "many", as in 3 giving
// a three-clip label and 20 a twenty-clip label.
TEST_F(WindowModelTest, ModeLineAndStartLabelByMode)
{
    struct Case {
        QString mode;
        qint64 count;
        QString label;
        QString line;
    };
    const std::vector<Case> cases = {
        {"one", 3, "เริ่ม AI ตัดให้",
         "ขั้นตอนต่อจากนี้ทำบนมือถือ: ถอดเสียง ตรวจตั้งค่าการตัด แล้วตัด · เปิดแอปค้างหน้าจอไว้"},
        {"many", 3, "เริ่มแตกเป็น 3 คลิป",
         "ได้เป็นโปรเจกต์ใหม่ในแอป โปรเจกต์ที่เลือกไม่ถูกแก้ · ต้องมี AI (แผนบนคอม หรือคีย์ในมือถือ)"},
        {"many", 20, "เริ่มแตกเป็น 20 คลิป",
         "ได้เป็นโปรเจกต์ใหม่ในแอป โปรเจกต์ที่เลือกไม่ถูกแก้ · ต้องมี AI (แผนบนคอม หรือคีย์ในมือถือ)"},
        {"manual", 3, "เปิดให้ตัดเอง", "ไม่เรียก AI · การตัดเดิมของโปรเจกต์ถูกล้าง (กดย้อนกลับในแอปได้)"},
        {"something else", 3, "เปิดให้ตัดเอง", "ไม่เรียก AI · การตัดเดิมของโปรเจกต์ถูกล้าง (กดย้อนกลับในแอปได้)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        state.setStartMode(c.mode);
        state.setStartCount(c.count);
        EXPECT_EQ(model.startLabel(), c.label);
        EXPECT_EQ(model.modeLine(), c.line);
    }
}

// The AI line and its warning depend on the useComputer choice and on whether the worker was given
// a claude path. The fixture's worker has none, while withClaude has one. Only choosing the
// computer without a path sets aiWarn.
TEST_F(WindowModelTest, TheAiLineByChoiceAndClaudeCode)
{
    Worker withClaude{QStringLiteral("/usr/local/bin/claude")};
    // A second model over the same state but with the path-bearing worker, so both models can be
    // read after a single setUseComputer.
    const LinkWindowModel found(state, withClaude, settingsFile());
    struct Case {
        bool useComputer;
        const LinkWindowModel *model;
        QString line;
        bool warn;
    };
    const std::vector<Case> cases = {
        {false, &model, "ใช้คีย์ API ที่ใส่ไว้ในแอปบนมือถือ · คิดเงินตามการใช้จากเครดิตของคีย์นั้น", false},
        {false, &found, "ใช้คีย์ API ที่ใส่ไว้ในแอปบนมือถือ · คิดเงินตามการใช้จากเครดิตของคีย์นั้น", false},
        {true, &model, "ไม่พบ Claude Code ในคอมเครื่องนี้ · ติดตั้งและล็อกอินก่อน หรือเลือก คีย์ API ในมือถือ", true},
        {true, &found,
         "ใช้ Claude Code บนคอมเครื่องนี้ ด้วยแผนรายเดือนที่ล็อกอินไว้ · ไม่ใช้คีย์ API ไม่มีค่าใช้จ่ายต่อครั้ง", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.useComputer << (c.model == &found ? " found" : " missing"));
        state.setUseComputer(c.useComputer);
        EXPECT_EQ(c.model->aiLine(), c.line);
        EXPECT_EQ(c.model->aiWarn(), c.warn);
    }
    EXPECT_FALSE(withClaude.isOn()) << "reading the line switches nothing on";
}

// Both sidebar dots start off: the fixture's worker is not switched on and no programs are listed.
TEST_F(WindowModelTest, SidebarDots)
{
    EXPECT_FALSE(model.computerReady()) << "worker off";
    EXPECT_FALSE(model.programsInstalled());
    AIProgram desktop;
    desktop.name = QStringLiteral("Claude Desktop");
    desktop.present = true;
    // Copying desktop keeps present set; only the kind and the name differ.
    AIProgram codex = desktop;
    codex.kind = AIProgram::Kind::codex;
    codex.name = QStringLiteral("Codex");
    state.setPrograms({desktop, codex});
    EXPECT_FALSE(model.programsInstalled()) << "present is not installed";
    // With codex now marked installed, the dot turns on even though desktop is still only present.
    codex.installed = true;
    state.setPrograms({desktop, codex});
    EXPECT_TRUE(model.programsInstalled());
}

// answerCaption sends one resolve_proposals request carrying the question's accept list and the
// choice, but only for the exact strings "follow" and "stay". In every case it clears the question
// at once, and with no question on screen it sends nothing.
TEST_F(WindowModelTest, TheCaptionAnswerSendsTheQuestionOnScreenOnce)
{
    state.setPairs({phone});
    // Scripted phone replies for the resolve request and for a proposals reload, each reload
    // answering with an empty list.
    state.phone = app_testing::answering({{"resolve_proposals", {QStringLiteral("รับแล้ว")}},
                                          {"proposals_json", {QStringLiteral(R"({"proposals":[]})")}}});
    struct Case {
        QString choice;
        std::optional<Json> sent;
    };
    const std::vector<Case> cases = {
        {"follow", Json{{"accept", Json::array({2})}, {"captions", "follow"}}},
        {"stay", Json{{"accept", Json::array({2})}, {"captions", "stay"}}},
        {"", std::nullopt},
        {"FOLLOW", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice.toStdString());
        state.sent.clear();
        // The question's third field is the accept list that is expected back in the sent params.
        state.setCaptionQuestion(CaptionQuestion{QUuid::createUuid(), QStringLiteral("ซับจะค้าง"),
                                                 Json::array({2}), std::nullopt});
        model.answerCaption(c.choice);
        EXPECT_FALSE(state.captionQuestion()) << "cleared at once";
        // Lets any queued work run before the sent list is inspected.
        QCoreApplication::processEvents();
        std::vector<Json> resolves;
        // Only resolve requests are counted; other methods, such as a proposals reload, are
        // ignored.
        for (const auto &s : state.sent)
            if (s.method == "resolve_proposals") resolves.push_back(s.params);
        if (c.sent) {
            ASSERT_EQ(resolves.size(), 1u);
            EXPECT_EQ(resolves[0], *c.sent);
        } else {
            EXPECT_TRUE(resolves.empty());
        }
    }
    // No question on screen: nothing to answer.
    state.sent.clear();
    model.answerCaption(QStringLiteral("follow"));
    EXPECT_TRUE(state.sent.empty());
}

// Each case changes one input and expects the named notify signal at least once. More than one
// emission is allowed, since several inputs feed the same value.
TEST_F(WindowModelTest, EachComputedValueTellsWhenWhatItReadsChanges)
{
    struct Case {
        const char *what;
        std::function<void()> change;
        void (LinkWindowModel::*signal)();
    };
    const std::vector<Case> cases = {
        {"pairs → linked", [&] { state.setPairs({phone}); }, &LinkWindowModel::linkedChanged},
        {"reachable → linked", [&] { state.setReachable(true); }, &LinkWindowModel::linkedChanged},
        {"pairs → enabling", [&] { state.setPairs({}); }, &LinkWindowModel::enablingChanged},
        {"busy → enabling", [&] { state.setBusy(QStringLiteral("…")); }, &LinkWindowModel::enablingChanged},
        {"command → enabling", [&] { state.setCommand(QStringLiteral("ตัด")); }, &LinkWindowModel::enablingChanged},
        {"picked → enabling", [&] { state.setPicked(QStringLiteral("x")); }, &LinkWindowModel::enablingChanged},
        {"projects → picked", [&] { state.setProjects({row("x", "X")}); }, &LinkWindowModel::pickedChanged},
        {"useComputer → ai", [&] { state.setUseComputer(false); }, &LinkWindowModel::aiChanged},
        {"mode → start", [&] { state.setStartMode(QStringLiteral("many")); }, &LinkWindowModel::startChanged},
        {"count → start", [&] { state.setStartCount(7); }, &LinkWindowModel::startChanged},
        {"update → banner",
         [&] { state.setUpdate(LinkRelease{QStringLiteral("9"), 9, QUrl(QStringLiteral("https://link.quillora.app")), {}}); },
         &LinkWindowModel::bannerChanged},
        {"page → banner", [&] { model.setPageRaw(QStringLiteral("update")); }, &LinkWindowModel::bannerChanged},
        {"programs → dot", [&] { state.setPrograms({}); }, &LinkWindowModel::programsChanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The spy is made before the change, so only emissions caused by that change are counted.
        // All cases share one state in order, so each change must differ from what the earlier
        // cases left behind.
        QSignalSpy spy(&model, c.signal);
        c.change();
        EXPECT_GE(spy.count(), 1);
    }
}

} // namespace

#include "window_model_test.moc"
