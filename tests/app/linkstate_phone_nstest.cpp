// The window's model against the stand-in phone over Bonjour on a private
// network, the way a user goes: load the projects and posters, follow the
// phone, open a project the phone must allow, send an edit command that works
// in a copy, answer the caption question, start a job. Checks what the phone
// received and the log the model wrote.
#include "app/linkstate.h"
#include "link/store.h"
#include "scripted_state.h"
#include "support/phone_sim.h"
#include "support/testing.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using app_testing::ids;
using testing_support::OnlyPhone;
using testing_support::PhoneSim;
using testing_support::runWithin;

std::optional<QString> openOne(const QList<ProjectRow> &rows)
{
    for (const ProjectRow &r : rows)
        if (r.open) return r.id;
    return std::nullopt;
}

class LinkStateOverBonjour : public ::testing::Test {
protected:
    void SetUp() override
    {
        options.name = QStringLiteral("Projects Test Phone");
        options.publish = true;
        options.trusted = false;
        options.allowTimeout = 30;
        options.workSeconds = 0;
        phone = std::make_unique<PhoneSim>(options);
        phone->pairWith(pair);
        ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
    }

    testing_support::TempHome home;
    SavedPair pair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")};
    PhoneSim::Options options;
    OnlyPhone only{QStringLiteral("Projects Test Phone")};
    std::unique_ptr<PhoneSim> phone;
};

TEST_F(LinkStateOverBonjour, AUsersWayThroughProjectsEditsAndJobs)
{
    LinkState state;
    ASSERT_EQ(state.pairs().size(), 1);

    // The list, with the open project chosen and its waiting proposals.
    runWithin(30s, state.loadProjects());
    EXPECT_EQ(ids(state.projects()), QStringList({"p-coffee", "p-somtam", "p-chiangmai"}));
    EXPECT_EQ(state.picked(), QStringLiteral("p-coffee"));
    EXPECT_FALSE(state.trusted());
    EXPECT_TRUE(state.reachable());
    EXPECT_EQ(state.boxNote(), std::nullopt);
    EXPECT_EQ(state.waiting(), QStringList({"1. เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\"", "2. เพิ่มเพลงเบา ๆ ช่วงเปิด"}));

    // Posters of the projects that have one, kept at tile size.
    runWithin(30s, state.loadPosters());
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->requests(QStringLiteral("project_poster")).size(), 2u);
    EXPECT_EQ(state.posters().keys(), QStringList({"p-coffee", "p-somtam"}));
    EXPECT_EQ(state.posters().value(QStringLiteral("p-somtam")).size(), QSize(400, 712));

    // A new poster on the phone: the background refresh brings its stamp, the
    // next run asks for that one only.
    const QImage before = state.posters().value(QStringLiteral("p-somtam"));
    phone->touch(QStringLiteral("p-somtam"));
    ASSERT_TRUE(phone->waitFor(QStringLiteral("stamp"), 10000));
    runWithin(30s, state.refreshQuietly());
    runWithin(30s, state.loadPosters());
    ASSERT_TRUE(phone->sync());
    const auto posterCalls = phone->requests(QStringLiteral("project_poster"));
    ASSERT_EQ(posterCalls.size(), 3u);
    EXPECT_EQ(posterCalls[2], (Json{{"id", "p-somtam"}}));
    EXPECT_NE(state.posters().value(QStringLiteral("p-somtam")), before);

    // The user opens another project on the phone: the window follows.
    phone->openOnPhone(QStringLiteral("p-chiangmai"));
    ASSERT_TRUE(phone->waitFor(QStringLiteral("open"), 10000));
    runWithin(30s, state.refreshQuietly());
    EXPECT_EQ(state.picked(), QStringLiteral("p-chiangmai"));
    EXPECT_TRUE(state.waiting().isEmpty());

    // Choosing a project on the computer: the phone asks its user first.
    state.setPicked(QStringLiteral("p-somtam"));
    auto opening = state.openPicked();
    const auto ask = phone->waitFor(QStringLiteral("ask"), 10000);
    ASSERT_TRUE(ask);
    EXPECT_EQ(state.busy(), QStringLiteral("รอกดอนุญาตบนมือถือ…"));
    EXPECT_EQ(state.boxNote(), QStringLiteral("กด อนุญาต บน iPhone / iPad เพื่อเปิดโปรเจกต์นี้ (รอ 60 วิ)"));
    phone->allow();
    EXPECT_TRUE(runWithin(30s, std::move(opening)));
    EXPECT_EQ(state.boxNote(), QStringLiteral("เปิด \"รีวิวส้มตำปูปลาร้า\" แล้ว"));
    EXPECT_EQ(openOne(state.projects()), QStringLiteral("p-somtam"));
    EXPECT_EQ(state.busy(), std::nullopt);

    // An edit command worked in a copy: the window moves to the copy.
    state.setCommand(QStringLiteral("  ตัดช่วงเงียบ แล้วใส่เพลง\n"));
    state.setCopyFirst(true);
    state.setMayCut(true);
    runWithin(30s, state.send(true));
    ASSERT_TRUE(phone->sync());
    ASSERT_EQ(phone->requests(QStringLiteral("run_edit")).size(), 1u);
    EXPECT_EQ(phone->requests(QStringLiteral("run_edit"))[0].dump(),
              R"({"command":"ตัดช่วงเงียบ แล้วใส่เพลง","on_computer":true,"changes_cut":true,"copy_first":true})");
    EXPECT_EQ(state.thoughtBy(), QStringLiteral("คิดด้วย: คอม (Claude Code)"));
    EXPECT_EQ(state.boxNote(), QStringLiteral("ทำสำเนาแล้ว: \"รีวิวส้มตำปูปลาร้า (สำเนา)\" · แก้ในสำเนา ต้นฉบับอยู่ครบ\n"
                                              "ได้ข้อเสนอใหม่ 2 รายการ · กดรับหรือไม่เอาได้"));
    EXPECT_EQ(state.command(), QString());
    ASSERT_TRUE(state.picked());
    EXPECT_TRUE(state.picked()->startsWith(QStringLiteral("p-somtam-copy")));
    EXPECT_EQ(openOne(state.projects()), state.picked());
    EXPECT_EQ(state.waiting(), QStringList({"1. เพิ่มเพลงเบา ๆ ช่วงเปิด", "2. ตัดช่วงเงียบ 3 ช่วง (สั้นลง 4.2 วิ)"}));

    // Accepting the cut: the phone asks about the captions first.
    runWithin(30s, state.resolve(Json::array({2}), std::nullopt, std::nullopt));
    ASSERT_TRUE(state.captionQuestion());
    EXPECT_EQ(state.captionQuestion()->text, QStringLiteral("คำบรรยายไม่ได้ผูกกับคลิป · ให้คำบรรยายเลื่อนตามคลิปที่ถูกตัดหรือย้ายด้วยไหม "
                                                            "หรือให้อยู่ที่เดิม?"));
    EXPECT_EQ(state.boxNote(), std::nullopt);
    EXPECT_TRUE(state.boxOK());
    const CaptionQuestion question = *state.captionQuestion();
    runWithin(30s, state.resolve(question.accept, question.reject, QStringLiteral("follow")));
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->requests(QStringLiteral("resolve_proposals")).back().dump(), R"({"accept":[2],"captions":"follow"})");
    ASSERT_TRUE(state.boxNote());
    EXPECT_TRUE(state.boxNote()->startsWith(QStringLiteral("ทำตามข้อเสนอแล้ว 1 ข้อ"))) << state.boxNote()->toStdString();
    EXPECT_EQ(state.waiting(), QStringList({"1. เพิ่มเพลงเบา ๆ ช่วงเปิด"}));

    // A job of several clips; the quiet reload after it shows the phone busy.
    state.setStartMode(QStringLiteral("many"));
    state.setStartLength(QStringLiteral("ai"));
    state.setStartCount(4);
    state.setStartSplit(QStringLiteral("topics"));
    state.setStartKeep(false);
    runWithin(30s, state.start(true));
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->requests(QStringLiteral("run_start")).at(0).dump(),
              R"({"mode":"many","length":"ai","captions":true,"keep_original":false,"on_computer":true,"count":4,"split_mode":"topics"})");
    EXPECT_TRUE(state.startOK());
    ASSERT_TRUE(state.startNote());
    EXPECT_TRUE(state.startNote()->contains(QStringLiteral("เป็น 4 คลิป · แบ่งตามหัวข้อ"))) << state.startNote()->toStdString();
    ASSERT_TRUE(state.work());
    EXPECT_TRUE(state.work()->startsWith(QStringLiteral("กำลังตัดต่อ: ")));

    // One log line per call through the shared path, none for the quiet ones.
    static const QRegularExpression elapsed(QStringLiteral(" · \\d+\\.\\d วิ · "));
    static const QRegularExpression count(QStringLiteral(" · \\d+ ตัวอักษร$"));
    QStringList log;
    for (QString line : app_testing::logEntries())
        log.append(line.replace(elapsed, QStringLiteral(" · T · ")).replace(count, QStringLiteral(" · N ตัวอักษร")));
    const QString copy = *state.picked();
    EXPECT_EQ(log, QStringList({
                       "✓ projects_json · T · N ตัวอักษร",
                       "✓ list_proposals · T · N ตัวอักษร",
                       "✓ open_project id=p-somtam · T · N ตัวอักษร",
                       "✓ projects_json · T · N ตัวอักษร",
                       "✓ run_edit changes_cut=true command=ตัดช่วงเงียบ แล้วใส่เพลง copy_first=true on_computer=true · T · N ตัวอักษร",
                       "✓ projects_json · T · N ตัวอักษร",
                       "✓ list_proposals · T · N ตัวอักษร",
                       "✗ resolve_proposals accept=[2] · T · แอปตอบ: ทำไม่ได้: ASK_CAPTIONS  คำบรรยายไม่ได้ผูกกับคลิป · "
                       "ให้คำบรรยายเลื่อนตามคลิปที่ถูกตัดหรือย้ายด้วยไหม หรือให้อยู่ที่เดิม?",
                       "✓ resolve_proposals accept=[2] captions=follow · T · N ตัวอักษร",
                       "✓ list_proposals · T · N ตัวอักษร",
                       "✓ run_start captions=true count=4 keep_original=false length=ai mode=many on_computer=true "
                       "split_mode=topics · T · N ตัวอักษร",
                   }));
}

TEST_F(LinkStateOverBonjour, ThePhoneSaysNoOrTheLinkIsGone)
{
    LinkState state;
    runWithin(30s, state.loadProjects());
    ASSERT_EQ(state.picked(), QStringLiteral("p-coffee"));

    // The user says no on the phone: the start ends with the phone's reason.
    state.setPicked(QStringLiteral("p-somtam"));
    auto starting = state.start(false);
    ASSERT_TRUE(phone->waitFor(QStringLiteral("ask"), 10000));
    phone->deny();
    runWithin(30s, std::move(starting));
    EXPECT_FALSE(state.startOK());
    EXPECT_EQ(state.startNote(), QStringLiteral("ผู้ใช้ไม่อนุญาตให้เปิดโปรเจกต์บนมือถือ"));
    EXPECT_EQ(state.boxNote(), std::nullopt);
    ASSERT_TRUE(phone->sync());
    EXPECT_TRUE(phone->requests(QStringLiteral("run_start")).empty());

    // The phone goes away: the connection hint, the last list stays.
    phone->stop();
    state.setPicked(QStringLiteral("p-coffee"));
    runWithin(60s, state.loadProjects());
    EXPECT_FALSE(state.reachable());
    EXPECT_FALSE(state.boxOK());
    EXPECT_EQ(state.boxNote(), LinkState::connectionHint());
    EXPECT_EQ(ids(state.projects()), QStringList({"p-coffee", "p-somtam", "p-chiangmai"}));
}

} // namespace
