// The stand-in phone as a living app, driven through its real protocol (the
// call client over loopback) and its stdin commands: opening projects with
// and without trust, the project list, posters, edit commands and proposals,
// starting jobs, and fixed answers winning over the app's own.
#include "phone_call_fixture.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::runWithin;

namespace {

using phone_calls::noOpen;
using phone_calls::refusal;
// Splits a run_edit answer in two: before it come the optional copy line, the thinker line and the
// count line; after it comes the numbered list of waiting proposals. The edit test finds it with
// indexOf and compares each side on its own, and the leading and trailing newlines are part of the
// match.
const QString marker = QStringLiteral("\n\nข้อเสนอที่รออยู่\n");
// The proposals the phone starts with on its open project.
const QString startList = QStringLiteral("1. เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\"\n2. เพิ่มเพลงเบา ๆ ช่วงเปิด");
// The one proposal a silence-cut command adds. It moves clips, so accepting it brings the
// ASK_CAPTIONS refusal. It is also the third item of the list that every ResolvingProposals case
// starts from.
const QString cutProposal = QStringLiteral("ตัดช่วงเงียบ 3 ช่วง (สั้นลง 4.2 วิ)");

// Lets cases write request bodies as raw JSON literals, such as arrays of proposal numbers or the
// word "all", instead of building them with initializer lists. Unlike projects(), it uses the
// default parse, so a malformed literal throws instead of yielding a discarded value.
Json params(const char *json) { return Json::parse(json); }

// Helpers over the fixture's ask(). Each one asks the app again instead of caching, so an
// assertion always sees what the app holds at that moment, including changes made on the phone
// since the last query.
class PhoneAppTest : public PhoneCallTest {
protected:
    Json projects()
    {
        // projects_json answers with JSON in text form, and the window parses this same text.
        const QString text = ask("projects_json");
        // Exceptions are turned off, so bad text becomes a discarded value. That value fails the
        // is_object check below, with the raw answer printed, instead of aborting the test with a
        // throw.
        Json list = Json::parse(text.toStdString(), nullptr, false);
        EXPECT_TRUE(list.is_object()) << text.toStdString();
        return list;
    }
    // The id of the row marked open, or "" when none is.
    std::string openId()
    {
        // Fetches the whole list again on each call. When several rows are marked open, the first
        // one wins.
        const Json list = projects();
        for (const Json &row : list["projects"])
            if (row["open"] == true) return row["id"];
        // An empty string is how no open project shows, as after openOnPhone(nullopt). Tests
        // compare against "" directly.
        return "";
    }
    Json row(const std::string &id)
    {
        // Looks the row up by id in a fresh list. When no row matches, the function returns a null
        // Json.
        const Json list = projects();
        for (const Json &r : list["projects"])
            if (r["id"] == id) return r;
        return Json();
    }
    // The poster of a project, decoded as strict Base64; empty when refused.
    QByteArray posterBytes(const char *id)
    {
        const QString answer = ask("project_poster", {{"id", id}});
        // Refusals come back as text, so they are mapped to an empty array. A poster that was
        // refused then compares unequal to any real picture.
        if (answer.startsWith(refusal)) return {};
        // Strict decoding: a stray character makes the status check below fail, instead of being
        // skipped the way lenient decoding would skip it.
        auto decoded = QByteArray::fromBase64Encoding(answer.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        EXPECT_EQ(decoded.decodingStatus, QByteArray::Base64DecodingStatus::Ok);
        return decoded.decoded;
    }

};

// Starts from the app's default state: three projects, p-coffee open, trusted. Then it changes
// state from the phone's side and checks that each change reaches the next list.
TEST_F(PhoneAppTest, ProjectListHasTheFieldsTheWindowReadsAndFollowsThePhone)
{
    ASSERT_TRUE(begin());
    Json list = projects();
    ASSERT_TRUE(list["projects"].is_array());
    ASSERT_EQ(list["projects"].size(), 3u);
    for (const Json &r : list["projects"]) {
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        // The vector comparison is ordered and exact, so each row must carry these keys in this
        // order and no others.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "line", "open", "name", "length", "detail", "stamp", "poster"}));
    }
    EXPECT_EQ(list["trusted"], true);
    // The work key is only present while a job line is set. Its absence, not a null value, is what
    // says no job is running.
    EXPECT_FALSE(list.contains("work"));
    EXPECT_EQ(openId(), "p-coffee");

    // What the user does on the phone shows in the next list.
    phone->openOnPhone(QStringLiteral("p-somtam"));
    // These three calls act on the phone's side only. The list read after sync must show all
    // three: the open row, the job line and trusted false.
    phone->setWork(QStringLiteral("กำลังตัดต่อ: รีวิวส้มตำปูปลาร้า"));
    phone->trust(false);
    ASSERT_TRUE(phone->sync());
    list = projects();
    EXPECT_EQ(openId(), "p-somtam");
    EXPECT_EQ(list["work"], "กำลังตัดต่อ: รีวิวส้มตำปูปลาร้า");
    EXPECT_EQ(list["trusted"], false);
    // The plain-text list numbers rows from 1, joins name, length and detail with a dot, and marks
    // the open row. That is now row 2, because p-somtam was opened above.
    EXPECT_EQ(ask("list_projects"),
              QStringLiteral("1. ร้านกาแฟริมทาง · 0:42 · แก้ล่าสุดวันนี้\n2. รีวิวส้มตำปูปลาร้า · 1:05 · เมื่อวาน (เปิดอยู่)\n"
                             "3. เที่ยวเชียงใหม่ 3 วัน · 2:30 · 3 วันก่อน"));

    phone->setWork(std::nullopt);
    // Passing nullopt clears the value, just as setWork(nullopt) above clears the job line.
    phone->openOnPhone(std::nullopt);  // back to the project list: none open
    ASSERT_TRUE(phone->sync());
    EXPECT_FALSE(projects().contains("work"));
    EXPECT_EQ(openId(), "");
    // No errors have happened yet. The count of 4 further down therefore comes only from the bad
    // commands sent in between.
    EXPECT_EQ(phone->count(QStringLiteral("error")), 0);

    // Commands with bad arguments are reported and change nothing.
    phone->send({{"cmd", "open"}, {"id", "p-none"}});
    // The value of on is a string here, not a boolean, so the command is reported as an error and
    // trust stays as it was.
    phone->send({{"cmd", "trust"}, {"on", "yes"}});
    phone->send({{"cmd", "touch"}, {"id", "p-coffee"}, {"poster", 1}});
    phone->send({{"cmd", "allow"}});  // nothing asks
    ASSERT_TRUE(phone->sync());
    // Each of the four bad commands gives exactly one error event: an unknown id, a non-boolean
    // trust, a non-boolean poster, and an allow with no waiting question.
    EXPECT_EQ(phone->count(QStringLiteral("error")), 4);
    // The bad trust command did not turn trust back on.
    EXPECT_EQ(projects()["trusted"], false);
}

// Each case calls begin() again, so p-coffee is open at the start of every case. Cases that leave
// p-coffee open are the ones that changed nothing.
TEST_F(PhoneAppTest, OpenProjectWhileTrusted)
{
    struct Case {
        const char *name;
        Json params;
        QString answer;
        std::string openAfter;
    };
    // The id key names a project exactly. The project key also accepts a 1-based list number given
    // as text or as a number, or a project name. For example, "3" opens the third row,
    // p-chiangmai, while 4 is past the three rows and is refused.
    const Case cases[] = {
        {"by id", {{"id", "p-somtam"}}, QStringLiteral("เปิด \"รีวิวส้มตำปูปลาร้า\" แล้ว"), "p-somtam"},
        {"already open: at once", {{"id", "p-coffee"}}, QStringLiteral("\"ร้านกาแฟริมทาง\" เปิดอยู่แล้ว"), "p-coffee"},
        {"unknown id", {{"id", "p-none"}}, refusal + QStringLiteral("ไม่มีโปรเจกต์นี้ในแอป: p-none"), "p-coffee"},
        {"no project named", Json::object(), refusal + QStringLiteral("ไม่ได้บอกว่าจะเปิดโปรเจกต์ไหน"), "p-coffee"},
        {"AI program: list number", {{"project", "3"}}, QStringLiteral("เปิด \"เที่ยวเชียงใหม่ 3 วัน\" แล้ว"), "p-chiangmai"},
        {"AI program: name", {{"project", "รีวิวส้มตำปูปลาร้า"}}, QStringLiteral("เปิด \"รีวิวส้มตำปูปลาร้า\" แล้ว"), "p-somtam"},
        {"AI program: number past the list", {{"project", 4}}, refusal + QStringLiteral("ไม่มีโปรเจกต์นี้ในแอป: 4"), "p-coffee"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin());
        EXPECT_EQ(ask("open_project", c.params), c.answer);
        EXPECT_EQ(openId(), c.openAfter);
        ASSERT_TRUE(phone->sync());
        // Trusted opens never put a question to the user.
        EXPECT_EQ(phone->count(QStringLiteral("ask")), 0);  // trusted: nobody is asked
        // An open event is sent only when the open project actually changes. Opening the project
        // that is already open, like each refusal, sends none.
        EXPECT_EQ(phone->count(QStringLiteral("open")), c.openAfter == "p-coffee" ? 0 : 1);
    }
}

// While untrusted, open_project holds its answer until the user taps on the phone, or until
// allowTimeout seconds pass.
TEST_F(PhoneAppTest, OpenProjectWhileNotTrustedWaitsForTheUser)
{
    struct Case {
        const char *name;
        std::string reply;  // what the user taps on the phone; "": nothing, the question times out
        // Seconds. The "nobody answers" case uses 1, and its refusal text names that same timeout.
        double timeout;
        QString answer;
        std::string openAfter;
    };
    const Case cases[] = {
        {"allowed", "allow", 60, QStringLiteral("เปิด \"รีวิวส้มตำปูปลาร้า\" แล้ว"), "p-somtam"},
        {"denied", "deny", 60, refusal + QStringLiteral("ผู้ใช้ไม่อนุญาตให้เปิดโปรเจกต์บนมือถือ"), "p-coffee"},
        {"nobody answers", "", 1, refusal + QStringLiteral("ไม่มีใครกดอนุญาตบนมือถือภายใน 1 วิ"), "p-coffee"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin([&](PhoneSim::Options &o) {
            o.trusted = false;
            // Only the nobody-answers case relies on this. In the other cases the reply comes well
            // before 60 seconds.
            o.allowTimeout = c.timeout;
        }));
        EXPECT_EQ(projects()["trusted"], false);
        // The call is only started here. Its answer is collected later with runWithin, once the
        // phone has replied.
        auto call = link->call(QStringLiteral("open_project"), {{"id", "p-somtam"}});
        // The question shows up as an ask event that carries the method and the id. The wait is
        // 10000 ms.
        auto question = phone->waitFor(QStringLiteral("ask"), 10000);
        ASSERT_TRUE(question);
        EXPECT_EQ((*question)["method"], "open_project");
        EXPECT_EQ((*question)["id"], "p-somtam");
        // The question holds only its own connection: another one is answered meanwhile.
        AppLink other;
        // A second connection is answered while the first call still waits, and row 0 (p-coffee)
        // is still open. This shows the open has not happened yet.
        EXPECT_EQ(Json::parse(ask("projects_json", Json::object(), &other).toStdString())["projects"][0]["open"], true);
        if (c.reply == "allow") phone->allow();
        if (c.reply == "deny") phone->deny();
        // runWithin limits the wait to 20 seconds, so a question that never resolves fails the
        // test instead of hanging it.
        EXPECT_EQ(runWithin(20s, std::move(call)), c.answer);
        EXPECT_EQ(openId(), c.openAfter);
        // The question is gone once answered or timed out.
        phone->send({{"cmd", "allow"}});
        EXPECT_TRUE(phone->waitFor(QStringLiteral("error"), 10000));
    }

    // Trusting from then on opens without a question.
    ASSERT_TRUE(begin([](PhoneSim::Options &o) { o.trusted = false; }));
    // Turning trust on is also enough for a project list already in use to report trusted true.
    phone->trust(true);
    EXPECT_EQ(ask("open_project", {{"id", "p-chiangmai"}}), QStringLiteral("เปิด \"เที่ยวเชียงใหม่ 3 วัน\" แล้ว"));
    EXPECT_EQ(projects()["trusted"], true);
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->count(QStringLiteral("ask")), 0);
}

// A single allow answers both waiting questions. The opens happen in the order they were asked, so
// the second one, p-chiangmai, ends up open.
TEST_F(PhoneAppTest, TwoWaitingQuestionsAreBothAnswered)
{
    ASSERT_TRUE(begin([](PhoneSim::Options &o) { o.trusted = false; }));
    AppLink other;
    auto first = link->call(QStringLiteral("open_project"), {{"id", "p-somtam"}});
    // Waiting for the first ask before sending the second call fixes the order in which the two
    // questions are held.
    ASSERT_TRUE(phone->waitFor(QStringLiteral("ask"), 10000));
    auto second = other.call(QStringLiteral("open_project"), {{"id", "p-chiangmai"}});
    ASSERT_TRUE(phone->waitFor(QStringLiteral("ask"), 10000));
    phone->allow();
    EXPECT_EQ(runWithin(20s, std::move(first)), QStringLiteral("เปิด \"รีวิวส้มตำปูปลาร้า\" แล้ว"));
    EXPECT_EQ(runWithin(20s, std::move(second)), QStringLiteral("เปิด \"เที่ยวเชียงใหม่ 3 วัน\" แล้ว"));
    EXPECT_EQ(openId(), "p-chiangmai");
}

// Posters are 1080×1920 pictures. They are built from the project and its stamp, so the same stamp
// gives the same bytes, and touching a project changes both the stamp and the picture.
TEST_F(PhoneAppTest, PosterIsAPhoneSizedPictureThatChangesWithItsStamp)
{
    ASSERT_TRUE(begin());
    const QByteArray coffee = posterBytes("p-coffee");
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(coffee));
    EXPECT_EQ(picture.size(), QSize(1080, 1920));
    EXPECT_EQ(posterBytes("p-coffee"), coffee);  // same stamp, same picture
    EXPECT_NE(posterBytes("p-somtam"), coffee);  // each project its own

    const Json before = row("p-coffee");
    phone->touch(QStringLiteral("p-coffee"));
    // The stamp event reports the new stamp. The row read next must carry that same value.
    auto stamp = phone->waitFor(QStringLiteral("stamp"), 10000);
    ASSERT_TRUE(stamp);
    const Json after = row("p-coffee");
    EXPECT_NE(after["stamp"], before["stamp"]);
    EXPECT_EQ(after["stamp"], (*stamp)["stamp"]);
    const QByteArray touched = posterBytes("p-coffee");
    EXPECT_NE(touched, coffee);
    ASSERT_TRUE(picture.loadFromData(touched));
    EXPECT_EQ(picture.size(), QSize(1080, 1920));

    // No poster, or no such project: refused.
    EXPECT_EQ(row("p-chiangmai")["poster"], false);
    EXPECT_EQ(ask("project_poster", {{"id", "p-chiangmai"}}), refusal + QStringLiteral("โปรเจกต์นี้ยังไม่มีภาพปก"));
    EXPECT_EQ(ask("project_poster", {{"id", "p-none"}}), refusal + QStringLiteral("ไม่มีโปรเจกต์นี้ในแอป: p-none"));
    // A poster made on the phone later.
    phone->touch(QStringLiteral("p-chiangmai"), true);
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(row("p-chiangmai")["poster"], true);
    EXPECT_NE(row("p-chiangmai")["stamp"], "");
    ASSERT_TRUE(picture.loadFromData(posterBytes("p-chiangmai")));
    EXPECT_EQ(picture.size(), QSize(1080, 1920));
}

TEST_F(PhoneAppTest, EditCommandAddsProposalsWithThinkerAndCopyLines)
{
    struct Case {
        const char *name;
        Json params;
        bool copy;
        QString thinker;
        QStringList added;  // the new proposals, in order
        bool moves;         // accepting them all asks about captions
    };
    // The first case pads the command with spaces and a newline. It still counts as a silence cut,
    // so surrounding blanks do not change how the command is read.
    const Case cases[] = {
        {"cut allowed, on the computer",
         {{"command", "  ตัดช่วงเงียบออก\n"}, {"on_computer", true}, {"changes_cut", true}, {"copy_first", false}}, false,
         QStringLiteral("คิดด้วย: คอม (Claude Code)"), {cutProposal}, true},
        {"cut not allowed: nothing that moves clips",
         {{"command", "ตัดช่วงเงียบออก"}, {"on_computer", false}, {"changes_cut", false}, {"copy_first", false}}, false,
         QStringLiteral("คิดด้วย: AI ในแอป"), {}, false},
        {"title and music in a copy",
         {{"command", "เปลี่ยนหัวข้อเป็น \"กาแฟแก้วแรก\" แล้วใส่เพลง"}, {"on_computer", false}, {"changes_cut", true}, {"copy_first", true}},
         true, QStringLiteral("คิดด้วย: AI ในแอป"),
         {QStringLiteral("เปลี่ยนหัวข้อเป็น \"กาแฟแก้วแรก\""), QStringLiteral("เพิ่มเพลงเบา ๆ ช่วงเปิด")}, false},
        {"anything else, cut allowed",
         {{"command", "ทำให้สนุกขึ้น"}, {"on_computer", true}, {"changes_cut", true}, {"copy_first", false}}, false,
         QStringLiteral("คิดด้วย: คอม (Claude Code)"),
         {QStringLiteral("ปรับตามคำสั่ง: ทำให้สนุกขึ้น"), QStringLiteral("ตัดต่อใหม่ตามคำสั่ง: ทำให้สนุกขึ้น")}, true},
        {"anything else, cut not allowed",
         {{"command", "ทำให้สนุกขึ้น"}, {"on_computer", true}, {"changes_cut", false}, {"copy_first", false}}, false,
         QStringLiteral("คิดด้วย: คอม (Claude Code)"), {QStringLiteral("ปรับตามคำสั่ง: ทำให้สนุกขึ้น")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the default two proposals on p-coffee, with no copy.
        ASSERT_TRUE(begin());
        const QString answer = ask("run_edit", c.params);
        const qsizetype at = answer.indexOf(marker);
        ASSERT_GE(at, 0) << answer.toStdString();
        // The head is split on newlines: an optional copy line, then the thinker line, then the
        // count line.
        QStringList head = answer.left(at).split(QLatin1Char('\n'));
        ASSERT_GE(head.size(), 2);
        EXPECT_EQ(head[0].startsWith(QStringLiteral("ทำสำเนาแล้ว")), c.copy) << head[0].toStdString();
        // Dropping the copy line lets the thinker line and the count line be checked at the same
        // positions in every case.
        if (c.copy) head.removeFirst();
        EXPECT_EQ(head[0], c.thinker);
        EXPECT_EQ(head[1], c.added.isEmpty() ? QStringLiteral("ไม่มีข้อเสนอใหม่")
                                             : QStringLiteral("ได้ข้อเสนอใหม่ %1 รายการ · กดรับหรือไม่เอาได้").arg(c.added.size()));

        // The copy is opened and holds only the new proposals; else they join the old ones.
        const Json list = projects();
        const std::string open = openId();
        // Only copy_first opens a different project, the new copy.
        EXPECT_EQ(open != "p-coffee", c.copy);
        if (c.copy) {
            ASSERT_EQ(list["projects"].size(), 4u);
            // The copy is placed right after its original, at index 1, so the original must be at
            // index 0.
            EXPECT_EQ(list["projects"][1]["id"], open);  // right after its original
            EXPECT_EQ(list["projects"][1]["name"], "ร้านกาแฟริมทาง (สำเนา)");
        }
        QStringList expected = c.copy ? QStringList() : startList.split(QLatin1Char('\n'));
        // New proposals are numbered on from the ones already waiting. Without a copy, the two
        // start proposals make the cut number 3; in a copy the list starts at 1.
        for (const QString &text : c.added) expected << QString::number(expected.size() + 1) + QStringLiteral(". ") + text;
        EXPECT_EQ(answer.mid(at + marker.size()), expected.join(QLatin1Char('\n')));
        // list_proposals gives the same text as the part of the answer after the marker.
        EXPECT_EQ(ask("list_proposals"), expected.join(QLatin1Char('\n')));

        const QString accepted = ask("resolve_proposals", {{"accept", "all"}});
        // ASK_CAPTIONS comes back as a refusal whenever any proposal accepted by "all" moves
        // clips.
        EXPECT_EQ(accepted.startsWith(refusal + QStringLiteral("ASK_CAPTIONS")), c.moves) << accepted.toStdString();
    }
}

TEST_F(PhoneAppTest, BadEditCommandsAreRefusedAndAddNothing)
{
    struct Case {
        const char *name;
        Json params;
        QString answer;
    };
    const QString noCommand = refusal + QStringLiteral("ไม่มีคำสั่งให้แก้ (command ต้องเป็นข้อความที่ไม่ว่าง)");
    const Case cases[] = {
        {"no command", {{"on_computer", true}}, noCommand},
        {"blank command", {{"command", " \n\t"}}, noCommand},
        {"command not a text", {{"command", 5}}, noCommand},
        {"flag not a boolean", {{"command", "ใส่เพลง"}, {"changes_cut", "true"}}, refusal + QStringLiteral("changes_cut ต้องเป็น true หรือ false")},
    };
    // One begin() covers every case. Refusals must leave state untouched, so the checks after the
    // loop see the combined effect of all of them.
    ASSERT_TRUE(begin());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask("run_edit", c.params), c.answer);
    }
    // No proposals were added and no copy was made: still the two start proposals and three
    // projects.
    EXPECT_EQ(ask("list_proposals"), startList);
    EXPECT_EQ(projects()["projects"].size(), 3u);
}

TEST_F(PhoneAppTest, ResolvingProposals)
{
    // Waiting on the open project: two that leave the clips alone, then a cut.
    const QString titleLine = QStringLiteral("เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\"");
    const QString musicLine = QStringLiteral("เพิ่มเพลงเบา ๆ ช่วงเปิด");
    // The start state of every case: the two start proposals, followed by the cut that run_edit
    // appends as number 3.
    const QString full = QStringLiteral("1. ") + titleLine + QStringLiteral("\n2. ") + musicLine + QStringLiteral("\n3. ") + cutProposal;
    const QString none = QStringLiteral("ไม่มีข้อเสนอที่รออยู่");
    struct Case {
        const char *name;
        Json params;
        QString answer;     // exact, or with a refusal the start of it
        QString remaining;  // list_proposals afterwards
        bool posterChanges;
    };
    // Whenever an answer is a refusal, the whole request is dropped. Even in "number past the
    // list", proposal 1 is not accepted, and the list and stamp stay as full and unchanged.
    const Case cases[] = {
        {"accept one", params(R"({"accept":[1]})"), QStringLiteral("ทำตามข้อเสนอแล้ว 1 ข้อ"),
         QStringLiteral("1. ") + musicLine + QStringLiteral("\n2. ") + cutProposal, true},
        {"reject all", params(R"({"reject":"all"})"), QStringLiteral("ไม่เอา 3 ข้อ"), none, false},
        {"accept and reject", params(R"({"accept":[2],"reject":[1]})"), QStringLiteral("ทำตามข้อเสนอแล้ว 1 ข้อ · ไม่เอา 1 ข้อ"),
         QStringLiteral("1. ") + cutProposal, true},
        {"rejecting a cut asks nothing", params(R"({"reject":[3]})"), QStringLiteral("ไม่เอา 1 ข้อ"),
         QStringLiteral("1. ") + titleLine + QStringLiteral("\n2. ") + musicLine, false},
        {"accepting a cut asks about captions", params(R"({"accept":"all"})"), refusal + QStringLiteral("ASK_CAPTIONS  "), full, false},
        {"captions follow", params(R"({"accept":[3],"captions":"follow"})"),
         QStringLiteral("ทำตามข้อเสนอแล้ว 1 ข้อ · คำบรรยายเลื่อนตามคลิปแล้ว"), QStringLiteral("1. ") + titleLine + QStringLiteral("\n2. ") + musicLine,
         true},
        {"captions stay", params(R"({"accept":"all","captions":"stay"})"), QStringLiteral("ทำตามข้อเสนอแล้ว 3 ข้อ · คำบรรยายอยู่ที่เดิม"),
         none, true},
        {"captions without a cut say nothing about them", params(R"({"accept":[1],"captions":"stay"})"),
         QStringLiteral("ทำตามข้อเสนอแล้ว 1 ข้อ"), QStringLiteral("1. ") + musicLine + QStringLiteral("\n2. ") + cutProposal, true},
        {"number past the list", params(R"({"accept":[1,4]})"), refusal + QStringLiteral("ไม่มีข้อเสนอข้อ 4 (รออยู่ 3 ข้อ)"), full, false},
        {"number zero", params(R"({"reject":[0]})"), refusal + QStringLiteral("ไม่มีข้อเสนอข้อ 0 (รออยู่ 3 ข้อ)"), full, false},
        {"number as text", params(R"({"accept":["1"]})"), refusal + QStringLiteral("accept ต้องเป็น \"all\" หรือรายการเลขข้อ"), full, false},
        {"other word", params(R"({"reject":"some"})"), refusal + QStringLiteral("reject ต้องเป็น \"all\" หรือรายการเลขข้อ"), full, false},
        {"both ways at once", params(R"({"accept":[2],"reject":[2]})"), refusal + QStringLiteral("ข้อ 2 อยู่ทั้งในรับและไม่เอา"), full, false},
        {"neither", params(R"({"captions":"follow"})"), refusal + QStringLiteral("บอกด้วยว่าจะรับ (accept) หรือไม่เอา (reject) ข้อไหน"), full,
         false},
        {"unknown captions", params(R"({"accept":[3],"captions":"move"})"),
         refusal + QStringLiteral("captions ต้องเป็นข้อความหนึ่งใน: follow, stay"), full, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin());
        // Adds cutProposal as number 3, so the cases can test the caption rule.
        ask("run_edit", {{"command", "ตัดช่วงเงียบ"}, {"on_computer", true}, {"changes_cut", true}, {"copy_first", false}});
        ASSERT_EQ(ask("list_proposals"), full);
        // The stamp changes only when an accept changes the project. Rejecting, or being refused,
        // leaves it as it is.
        const Json stamp = row("p-coffee")["stamp"];
        const QString answer = ask("resolve_proposals", c.params);
        // Refusals are compared by prefix, because ASK_CAPTIONS is followed by question text that
        // the case does not fix.
        if (c.answer.startsWith(refusal)) EXPECT_TRUE(answer.startsWith(c.answer)) << answer.toStdString();
        else EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(ask("list_proposals"), c.remaining);
        EXPECT_EQ(row("p-coffee")["stamp"] != stamp, c.posterChanges);
    }
}

TEST_F(PhoneAppTest, CaptionQuestionThenTheAnswerWithCaptions)
{
    ASSERT_TRUE(begin());
    // This command adds a third proposal that moves a shot. Accepting it must therefore ask about
    // captions.
    ask("run_edit", {{"command", "ย้ายช็อตเด็ดขึ้นก่อน"}, {"on_computer", false}, {"changes_cut", true}, {"copy_first", false}});
    const QString question = ask("resolve_proposals", params(R"({"accept":[3]})"));
    // The refusal, the word, two blanks, then the question itself.
    const QString lead = refusal + QStringLiteral("ASK_CAPTIONS  ");
    ASSERT_TRUE(question.startsWith(lead)) << question.toStdString();
    const QString text = question.mid(lead.size());
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.front().isSpace());
    // Two newlines mean three lines: the refused accept resolved nothing.
    EXPECT_EQ(ask("list_proposals").count(QLatin1Char('\n')), 2);  // nothing was resolved

    EXPECT_EQ(ask("resolve_proposals", params(R"({"accept":[3],"captions":"follow"})")),
              QStringLiteral("ทำตามข้อเสนอแล้ว 1 ข้อ · คำบรรยายเลื่อนตามคลิปแล้ว"));
    // Once proposal 3 is accepted, only the two start proposals are left.
    EXPECT_EQ(ask("list_proposals"), startList);
    ASSERT_TRUE(phone->sync());
    const auto resolved = phone->events(QStringLiteral("resolved"));
    ASSERT_EQ(resolved.size(), 1);
    // The resolved event carries the accepted proposal's text and the captions choice that was
    // given.
    EXPECT_EQ(resolved[0]["accepted"], Json::array({"ย้ายช็อตที่ 5 ขึ้นมาเปิดเรื่อง"}));
    EXPECT_EQ(resolved[0]["captions"], "follow");
}

TEST_F(PhoneAppTest, EditOpsFromAnAIProgramBecomeProposals)
{
    struct Case {
        const char *name;
        Json params;
        QString answer;
        QStringList added;  // after the two waiting from the start
        bool moves;         // accepting the new one asks about captions
    };
    // Each answer has a summary line with the counts proposed and refused, then one line per
    // refused op, keyed by its 1-based position in ops.
    const QString none = QStringLiteral("เป็นข้อเสนอแล้ว 0 รายการ · ไม่รับ 1 รายการ · รอผู้ใช้กดรับในแอป\n");
    const Case cases[] = {
        {"a title, as the connection test sends it", params(R"({"ops":[{"type":"add_title","text":"ทดสอบจาก Quillora Link","start":0.5,"end":3}]})"),
         QStringLiteral("เป็นข้อเสนอแล้ว 1 รายการ · ไม่รับ 0 รายการ · รอผู้ใช้กดรับในแอป"), {QStringLiteral("ใส่หัวข้อ \"ทดสอบจาก Quillora Link\"")},
         false},
        {"a cut without leave", params(R"({"ops":[{"op":"trim_shot","shot":2}],"changes_cut":false})"),
         none + QStringLiteral("ข้อ 1: trim_shot เปลี่ยนการตัด ต้องตั้ง changes_cut=true"), {}, false},
        {"a cut with leave", params(R"({"ops":[{"op":"trim_shot","shot":2}],"changes_cut":true})"),
         QStringLiteral("เป็นข้อเสนอแล้ว 1 รายการ · ไม่รับ 0 รายการ · รอผู้ใช้กดรับในแอป"),
         {QStringLiteral("trim_shot: {\"op\":\"trim_shot\",\"shot\":2}")}, true},
        {"an op that is not an object",
         params(R"({"ops":[5,{"op":"music","sound":"calm"}]})"),
         QStringLiteral("เป็นข้อเสนอแล้ว 1 รายการ · ไม่รับ 1 รายการ · รอผู้ใช้กดรับในแอป\nข้อ 1: ไม่รู้ว่าจะแก้อะไร (ต้องมี op)"),
         {QStringLiteral("ใส่เพลง calm")}, false},
        {"ops not a list", params(R"({"ops":"title"})"), refusal + QStringLiteral("ops ต้องเป็นรายการของออบเจกต์"), {}, false},
        {"no ops", params(R"({"ops":[]})"), refusal + QStringLiteral("ไม่มี ops ให้เสนอ"), {}, false},
        {"changes_cut not a boolean", params(R"({"ops":[{"op":"music"}],"changes_cut":"no"})"),
         refusal + QStringLiteral("changes_cut ต้องเป็น true หรือ false"), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin());
        EXPECT_EQ(ask("propose_edit_ops", c.params), c.answer);
        QStringList expected = startList.split(QLatin1Char('\n'));
        for (const QString &text : c.added) expected << QString::number(expected.size() + 1) + QStringLiteral(". ") + text;
        EXPECT_EQ(ask("list_proposals"), expected.join(QLatin1Char('\n')));
        // The start list already holds two proposals, so a new one is always number 3.
        if (!c.added.isEmpty()) {
            // Accepting it alone is refused with the caption question only when it moves clips.
            EXPECT_EQ(ask("resolve_proposals", {{"accept", Json::array({3})}}).startsWith(refusal), c.moves);
        }
    }
}

// Each mode answers with a thinker line and a start line. keep_original first makes a copy and
// works on it, and manual mode opens an editing screen instead of starting a job.
TEST_F(PhoneAppTest, StartingAJobAnswersPerMode)
{
    struct Case {
        const char *name;
        Json params;
        QString answer;
        bool copy;    // worked on in a new copy, now open
        bool busy;    // the project list shows the job
    };
    const Case cases[] = {
        {"one clip on the computer", params(R"({"mode":"one","length":"60 วิ","captions":true,"keep_original":false,"on_computer":true})"),
         QStringLiteral("คิดด้วย: คอม (Claude Code)\nเริ่มตัดต่อ \"ร้านกาแฟริมทาง\" เป็น 1 คลิป · ยาว 60 วิ · มีคำบรรยาย · ดูความคืบหน้าในแอป"),
         false, true},
        {"many clips in the app",
         params(R"({"mode":"many","length":"ai","captions":false,"keep_original":false,"on_computer":false,"count":5,"split_mode":"topics"})"),
         QStringLiteral("คิดด้วย: AI ในแอป\nเริ่มตัดต่อ \"ร้านกาแฟริมทาง\" เป็น 5 คลิป · แบ่งตามหัวข้อ · ให้ AI เลือกความยาว · ไม่มีคำบรรยาย · "
                        "ดูความคืบหน้าในแอป"),
         false, true},
        {"one clip keeping the original",
         params(R"({"mode":"one","length":"ไม่จำกัด","captions":true,"keep_original":true,"on_computer":false})"),
         QStringLiteral("เก็บต้นฉบับไว้ · ทำงานในสำเนา \"ร้านกาแฟริมทาง (สำเนา)\"\nคิดด้วย: AI ในแอป\nเริ่มตัดต่อ \"ร้านกาแฟริมทาง (สำเนา)\" เป็น 1 คลิป · "
                        "ไม่จำกัดความยาว · มีคำบรรยาย"),
         true, true},
        {"manual in a copy", params(R"({"mode":"manual","length":"30 วิ","captions":false,"keep_original":true,"on_computer":false})"),
         QStringLiteral("เก็บต้นฉบับไว้ · ทำงานในสำเนา \"ร้านกาแฟริมทาง (สำเนา)\"\nเปิดหน้าตัดต่อเองของ \"ร้านกาแฟริมทาง (สำเนา)\" แล้ว · "
                        "ตัดต่อต่อบนมือถือได้เลย"),
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin([](PhoneSim::Options &o) { o.workSeconds = 0; }));  // the job line stays
        const QString answer = ask("run_start", c.params);
        // Compared by prefix, because the answer may go on past the part the case fixes.
        EXPECT_TRUE(answer.startsWith(c.answer)) << answer.toStdString();
        const Json list = projects();
        // keep_original adds the copy as a fourth project and opens it.
        EXPECT_EQ(list["projects"].size(), c.copy ? 4u : 3u);
        EXPECT_EQ(openId() != "p-coffee", c.copy);
        EXPECT_EQ(list.contains("work"), c.busy);
        if (c.busy) {
            // The job line names the project being worked on, which is the copy when one was made.
            EXPECT_EQ(list["work"], std::string("กำลังตัดต่อ: ร้านกาแฟริมทาง") + (c.copy ? " (สำเนา)" : ""));
        }
    }
}

TEST_F(PhoneAppTest, StartingAJobWithBadParametersIsRefused)
{
    // All the fields mode one needs except mode itself. The lambdas below add a mode and an extra
    // tail, and wrap the result in braces.
    const char *oneOK = R"("length":"60 วิ","captions":true,"keep_original":false,"on_computer":true)";
    auto with = [&](const char *rest) { return params((std::string("{") + rest + "}").c_str()); };
    auto one = [&](const char *extra) { return with((std::string(R"("mode":"one",)") + oneOK + extra).c_str()); };
    auto many = [&](const char *extra) { return with((std::string(R"("mode":"many",)") + oneOK + extra).c_str()); };
    struct Case {
        const char *name;
        Json params;
        QString reason;
    };
    // length accepts only the listed values, and "ai" is accepted only in mode many. count must be
    // a whole number from 2 to 20, so 1, 21, 2.5 and "5" are each refused.
    const Case cases[] = {
        {"no mode", with(oneOK), QStringLiteral("mode ต้องเป็นข้อความหนึ่งใน: one, many, manual")},
        {"unknown mode", with((std::string(R"("mode":"two",)") + oneOK).c_str()), QStringLiteral("mode ต้องเป็นข้อความหนึ่งใน: one, many, manual")},
        {"length not offered", with(R"("mode":"one","length":"45 วิ","captions":true,"keep_original":false,"on_computer":true)"),
         QStringLiteral("length ต้องเป็นข้อความหนึ่งใน: 30 วิ, 60 วิ, 90 วิ, ไม่จำกัด")},
        {"AI length outside many", with(R"("mode":"one","length":"ai","captions":true,"keep_original":false,"on_computer":true)"),
         QStringLiteral("length ต้องเป็นข้อความหนึ่งใน: 30 วิ, 60 วิ, 90 วิ, ไม่จำกัด")},
        {"captions not a boolean", with(R"("mode":"one","length":"60 วิ","captions":"yes","keep_original":false,"on_computer":true)"),
         QStringLiteral("captions ต้องเป็น true หรือ false")},
        {"keep_original missing", with(R"("mode":"one","length":"60 วิ","captions":true,"on_computer":true)"),
         QStringLiteral("ขาด keep_original (true หรือ false)")},
        {"many without count", many(R"(,"split_mode":"auto")"), QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")},
        {"count as text", many(R"(,"count":"5","split_mode":"auto")"), QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")},
        {"count below two", many(R"(,"count":1,"split_mode":"auto")"), QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")},
        {"count above twenty", many(R"(,"count":21,"split_mode":"auto")"), QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")},
        {"count not whole", many(R"(,"count":2.5,"split_mode":"auto")"), QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")},
        {"unknown split", many(R"(,"count":3,"split_mode":"random")"), QStringLiteral("split_mode ต้องเป็นข้อความหนึ่งใน: auto, topics, versions")},
    };
    // One begin() covers every case. Each refused start must leave no job line and no copy, and
    // the checks after the loop confirm this.
    ASSERT_TRUE(begin());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask("run_start", c.params), refusal + c.reason);
    }
    // Nothing started, nothing copied.
    const Json list = projects();
    EXPECT_FALSE(list.contains("work"));
    EXPECT_EQ(list["projects"].size(), 3u);
    // The extra keys of mode "many" are not looked at in mode "one".
    EXPECT_FALSE(ask("run_start", one(R"(,"count":"x","split_mode":9)")).startsWith(refusal));
}

TEST_F(PhoneAppTest, JobLineClearsWhenTheJobEnds)
{
    // With 0.2 seconds of work, the job line is set and then cleared shortly after.
    ASSERT_TRUE(begin([](PhoneSim::Options &o) { o.workSeconds = 0.2; }));
    ask("run_start", params(R"({"mode":"one","length":"30 วิ","captions":true,"keep_original":false,"on_computer":false})"));
    auto set = phone->waitFor(QStringLiteral("work"), 10000);
    ASSERT_TRUE(set);
    // The first work event sets the line, and the second, waited for separately, clears it with
    // null.
    EXPECT_EQ((*set)["work"], "กำลังตัดต่อ: ร้านกาแฟริมทาง");
    auto cleared = phone->waitFor(QStringLiteral("work"), 10000);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE((*cleared)["work"].is_null());
    // A cleared job removes the work key from the project list.
    EXPECT_FALSE(projects().contains("work"));
}

TEST_F(PhoneAppTest, CallsThatNeedAnOpenProjectAreRefusedWithoutOne)
{
    ASSERT_TRUE(begin());
    // Nothing is open after this, and sync is asserted so that each call below finds no open
    // project.
    phone->openOnPhone(std::nullopt);
    ASSERT_TRUE(phone->sync());
    const std::pair<const char *, Json> calls[] = {
        {"run_edit", {{"command", "ใส่เพลง"}, {"on_computer", false}, {"changes_cut", false}, {"copy_first", false}}},
        {"run_start", params(R"({"mode":"one","length":"60 วิ","captions":true,"keep_original":false,"on_computer":true})")},
        {"list_proposals", Json::object()},
        {"resolve_proposals", params(R"({"accept":"all"})")},
        {"get_project", Json::object()},
    };
    // Each of these five methods needs an open project and answers with exactly noOpen, with no
    // further checks of its parameters.
    for (const auto &[method, p] : calls) EXPECT_EQ(ask(method, p), noOpen) << method;
    EXPECT_EQ(openId(), "");
    EXPECT_EQ(projects()["projects"].size(), 3u);
}

TEST_F(PhoneAppTest, FixedAnswersWinOverTheApp)
{
    // The fixtures file maps a method name to a fixed result or error. The app reads it from the
    // path given at begin().
    const QString fixtures = home.path() + QStringLiteral("/fixtures.json");
    QFile f(fixtures);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"projects_json":{"result":"{\"projects\":[]}"},"open_project":{"error":"ไม่มีโปรเจกต์นี้"}})");
    f.close();
    ASSERT_TRUE(begin([&](PhoneSim::Options &o) { o.fixturesFile = fixtures; }));
    EXPECT_EQ(ask("projects_json"), QStringLiteral("{\"projects\":[]}"));
    // A fixed error comes back with the same refusal prefix as the app's own refusals.
    EXPECT_EQ(ask("open_project", {{"id", "p-somtam"}}), refusal + QStringLiteral("ไม่มีโปรเจกต์นี้"));
    // Methods the file leaves out are still the app's.
    EXPECT_EQ(ask("list_proposals"), startList);
    // So is an answer set while running.
    phone->answer(QStringLiteral("list_proposals"), {{"result", "ไม่มีเลย"}});
    EXPECT_EQ(ask("list_proposals"), QStringLiteral("ไม่มีเลย"));
    ASSERT_TRUE(phone->sync());
    // The fixed open_project answer never reached the app, so no open event was sent.
    EXPECT_EQ(phone->count(QStringLiteral("open")), 0);  // the fixed answer opened nothing
}

} // namespace

namespace {

// Qt's own warnings (such as a read of a closed socket) in a program's output.
QStringList qtWarnings(const QByteArray &output)
{
    // Matches only lines that start with one of Qt's class prefixes. Other output, such as the
    // app's own logging, is ignored.
    QStringList found;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("QIODevice") || line.startsWith("QAbstractSocket") || line.startsWith("QObject") ||
            line.startsWith("QSocketNotifier"))
            found << QString::fromUtf8(line);
    return found;
}

} // namespace

// Opening, editing and answering proposals, and a phone that goes away while
// a call waits: neither side prints anything about its closed connections.
TEST_F(PhoneAppTest, CallsAndAPhoneGoingAwayMidCallPrintNothing)
{
    // Collects the Qt messages printed in this process, so the last check can require that there
    // are none.
    testing_support::QtMessages messages;
    ASSERT_TRUE(begin([](PhoneSim::Options &o) { o.trusted = false; }));
    {
        // Scoped, so that this connection closes once its call is answered. That close is one of
        // those that must print nothing.
        AppLink other;
        auto call = other.call(QStringLiteral("open_project"), {{"id", "p-somtam"}});
        ASSERT_TRUE(phone->waitFor(QStringLiteral("ask"), 10000));
        phone->allow();
        EXPECT_EQ(runWithin(20s, std::move(call)), QStringLiteral("เปิด \"รีวิวส้มตำปูปลาร้า\" แล้ว"));
    }
    EXPECT_FALSE(ask("run_edit", {{"command", "ตัดช่วงเงียบ"}, {"on_computer", true}, {"changes_cut", true}, {"copy_first", false}})
                     .startsWith(phone_calls::refusal));
    // captions follow comes along with the accept, so the cut is applied instead of being met with
    // ASK_CAPTIONS.
    const QString resolved = ask("resolve_proposals", {{"accept", "all"}, {"captions", "follow"}});
    EXPECT_FALSE(resolved.startsWith(phone_calls::refusal)) << resolved.toStdString();

    // The phone drops the connection while it asks the user: the call tries
    // once more on a fresh connection, which goes the same way.
    auto call = link->call(QStringLiteral("open_project"), {{"id", "p-chiangmai"}});
    // The phone asks and then drops the connection twice: once for the first try and once for the
    // single retry on a fresh connection. After that the call fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(phone->waitFor(QStringLiteral("ask"), 10000)) << attempt;
        phone->send({{"cmd", "drop"}});
    }
    // failureOf returns the failure text of the call rather than an answer.
    EXPECT_EQ(testing_support::failureOf(std::move(call)), QStringLiteral("อีกฝั่งปิดการเชื่อม"));
    // The phone quits while the computer's connection waits for the next call.
    EXPECT_FALSE(ask("list_proposals").isEmpty());
    phone->stop();
    // Closing the computer's side only after the phone has stopped covers a connection whose peer
    // is already gone.
    link.reset();
    // The phone program's error output must contain no Qt warnings about its closed sockets.
    EXPECT_EQ(qtWarnings(phone->errors()).join(u'\n').toStdString(), "");
    EXPECT_EQ(messages.texts().join(u'\n').toStdString(), "");
}
