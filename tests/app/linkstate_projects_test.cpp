// The phone's project list in the model: reading it, the quiet refreshes that
// follow the phone, the poster run, opening the chosen project, sample data.
#include "app/linkstate.h"
#include "app/poster.h"
#include "link/linklog.h"
#include "scripted_state.h"
#include "support/testing.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using app_testing::answering;
using app_testing::logEntries;
using app_testing::refusal;
using app_testing::Reply;
using app_testing::ScriptedState;
using testing_support::run;
using testing_support::TempHome;

using app_testing::projectRow;
using app_testing::projectList;
using app_testing::ids;

// Fixture used by most tests below. Each test gets its own TempHome and a ScriptedState that
// already holds one saved pair.
class ProjectsTest : public ::testing::Test {
protected:
    // The single pair is what allows the phone calls to be made.
    // BackgroundRefreshMakesNoCallWhileBusyOrUnpaired clears it to show that no call is made
    // without a pairing.
    void SetUp() override { state.setPairs({SavedPair{QStringLiteral("p"), QByteArray(32, 'k'), QStringLiteral("iPhone")}}); }
    TempHome home;
    ScriptedState state;
};

// --- Reading a project list ---

TEST_F(ProjectsTest, RowsTakeTheirFieldsOrTheirFallbacks)
{
    // Five rows go in. Only the first two should survive reading, so this one answer covers full
    // rows, fallbacks and dropped rows together.
    state.take(projectList({
        {{"id", "a"}, {"line", "A line"}, {"open", true}, {"name", "A"}, {"length", "0:42"}, {"detail", "14 ช็อต"},
         {"stamp", "a-3"}, {"poster", true}},
        // Fields of the wrong type count as missing.
        {{"id", "b"}, {"line", "B line"}, {"open", "yes"}, {"name", 7}, {"length", nullptr}, {"poster", 1}},
        // Without a text id or line the row is left out.
        {{"id", 3}, {"line", "no id"}},
        {{"id", "d"}},
        {{"line", "no id at all"}},
    }));
    // The row with a numeric id, the row with no line and the row with no id are all left out,
    // which leaves exactly a and b.
    ASSERT_EQ(state.projects().size(), 2);
    // Row a has every field present and well typed, so each one is copied through as given, stamp
    // and poster flag included.
    EXPECT_EQ(state.projects()[0], (ProjectRow{"a", "A line", true, "A", "0:42", "14 ช็อต", "a-3", true}));
    // Row b has open, name, length and poster of the wrong JSON types, so they count as missing.
    // open and hasPoster become false, length, detail and stamp become empty, and name falls back
    // to the row's line.
    EXPECT_EQ(state.projects()[1], (ProjectRow{"b", "B line", false, "B line", "", "", "", false}));
}

TEST_F(ProjectsTest, AnAnswerThatIsNoProjectListChangesNothing)
{
    // Starts from a good list with trusted, a work text and a picked project, so every broken
    // answer can be checked against known values.
    state.take(projectList({projectRow("a", true), projectRow("b")}, {{"trusted", true}, {"work", "กำลังตัด"}}));
    state.setPicked(QStringLiteral("b"));
    // Each entry pairs a trace label with an answer that must be rejected as a whole. "one element
    // not an object" has a valid first row, so a single bad element is enough to throw away the
    // entire answer.
    const std::vector<std::pair<const char *, QString>> broken = {
        {"not JSON", QStringLiteral("{\"projects\": [")},
        {"not an object", QStringLiteral("[1, 2]")},
        {"no projects", QStringLiteral(R"({"trusted": false})")},
        {"projects not a list", QStringLiteral(R"({"projects": {}, "trusted": false})")},
        {"one element not an object", QStringLiteral(R"({"projects": [{"id": "x", "line": "x"}, 3], "trusted": false})")},
        {"empty text", QString()},
    };
    // All answers go to the same state in turn. Because nothing may change, the checks after each
    // answer compare against the values set up before the loop.
    for (const auto &[name, answer] : broken) {
        SCOPED_TRACE(name);
        state.take(answer);
        EXPECT_EQ(ids(state.projects()), QStringList({"a", "b"}));
        EXPECT_TRUE(state.trusted());
        EXPECT_EQ(state.work(), QStringLiteral("กำลังตัด"));
        EXPECT_EQ(state.picked(), QStringLiteral("b"));
    }
}

TEST_F(ProjectsTest, TrustedAndWorkFollowEveryList)
{
    // A full list with trusted as a JSON boolean and work as text sets both.
    state.take(projectList({projectRow("a")}, {{"trusted", true}, {"work", "กำลังตัด"}}));
    EXPECT_TRUE(state.trusted());
    EXPECT_EQ(state.work(), QStringLiteral("กำลังตัด"));
    // trusted must be a real boolean: the text "true" reads as false. A work value that is not
    // text reads as none. Both fields are read again from every list rather than kept from the
    // last one.
    state.take(projectList({projectRow("a")}, {{"trusted", "true"}, {"work", 5}}));
    EXPECT_FALSE(state.trusted());
    EXPECT_EQ(state.work(), std::nullopt);
    // An empty work text stays a present, empty value and is not turned into none.
    state.take(projectList({projectRow("a")}, {{"work", ""}}));
    EXPECT_EQ(state.work(), QString());
}

TEST_F(ProjectsTest, PickedStaysWhileListedElseMovesToTheOpenOrFirstProject)
{
    // before is the choice held when the list arrives, rows are the new list's rows, and after is
    // the choice expected once the list is taken.
    struct Case {
        const char *name;
        std::optional<QString> before;
        std::vector<Json> rows;
        std::optional<QString> after;
    };
    // The preference the cases pin down: a choice that is still listed stays, even when another
    // project is open. Otherwise the choice moves to the first open row, then to the first row.
    // With no readable row there is no choice. "none chosen" expects c over d, which is the first
    // open row in list order.
    const std::vector<Case> cases = {
        {"still listed: stays although another is open", "b", {projectRow("a", true), projectRow("b")}, "b"},
        {"gone: the open one", "b", {projectRow("a"), projectRow("c", true)}, "c"},
        {"gone, none open: the first", "b", {projectRow("a"), projectRow("c")}, "a"},
        {"none chosen: the first open one", std::nullopt, {projectRow("a"), projectRow("c", true), projectRow("d", true)}, "c"},
        {"no rows: none", "b", {}, std::nullopt},
        {"only row without line: none", "b", {{{"id", "x"}}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The choice is set before every take because one state is shared across the cases, and
        // each case must start from its own before value.
        state.setPicked(c.before);
        state.take(projectList(c.rows));
        EXPECT_EQ(state.picked(), c.after);
    }
}

// --- Loading on demand ---

TEST_F(ProjectsTest, LoadProjectsNotesAnEmptyListAndReadsTheProposalsOfTheOpenProject)
{
    // calls is the exact order of phone methods asked. boxNote and waiting are the values expected
    // after loadProjects finishes.
    struct Case {
        const char *name;
        QString list;
        QStringList calls;
        std::optional<QString> boxNote;
        QStringList waiting;
    };
    // A row with only an id is dropped when read, so this list counts as empty just like
    // projectList({}).
    const QString onlyRowWithoutLine = projectList({{{"id", "x"}}});
    const std::vector<Case> cases = {
        {"empty list", projectList({}), {"projects_json"}, QStringLiteral("ยังไม่มีโปรเจกต์ในแอป"), {}},
        {"a row without line", onlyRowWithoutLine, {"projects_json"}, QStringLiteral("ยังไม่มีโปรเจกต์ในแอป"), {}},
        {"nothing open: no proposals asked", projectList({projectRow("a")}), {"projects_json"}, std::nullopt, {}},
        {"open project: its proposals", projectList({projectRow("a", true)}), {"projects_json", "list_proposals"}, std::nullopt,
         {"1. ก", "2. ข"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case, seeded with a stale note and a stale waiting list, so the test
        // can see whether each one is replaced or cleared. With rows present the note goes to
        // none. Without rows it becomes the empty-list note.
        ScriptedState s;
        s.setBoxNote(QStringLiteral("เก่า"));
        s.setWaiting({QStringLiteral("old")});
        // The proposals answer is two lines. Only the case with an open project asks for it, and
        // that case expects it split at the newline into two waiting entries. The other cases
        // expect waiting cleared.
        s.phone = answering({{"projects_json", {c.list}}, {"list_proposals", {QStringLiteral("1. ก\n2. ข")}}});
        run(s.loadProjects());
        EXPECT_EQ(s.methods(), c.calls);
        EXPECT_EQ(s.boxNote(), c.boxNote);
        EXPECT_EQ(s.waiting(), c.waiting);
        // busy is none once the run is over, yet the first recorded call carried the reading text.
        // The busy text is shown during the call and removed after it.
        EXPECT_EQ(s.busy(), std::nullopt);
        EXPECT_EQ(s.sent.front().busy, QStringLiteral("กำลังอ่านรายชื่อโปรเจกต์…"));
    }
}

TEST_F(ProjectsTest, LoadProjectsStopsAtAFailureAndKeepsTheLastList)
{
    // The earlier list has a open, which would normally lead to a proposals call.
    state.take(projectList({projectRow("a", true)}));
    state.phone = answering({{"projects_json", refusal(QStringLiteral("ยังไม่พร้อม"))}});
    run(state.loadProjects());
    // The refused projects_json ends the run, so list_proposals is never asked even though a is
    // open.
    EXPECT_EQ(state.methods(), QStringList({"projects_json"}));
    EXPECT_EQ(ids(state.projects()), QStringList({"a"}));
    // The refusal text becomes the box note with boxOK false, while the last good list stays in
    // place.
    EXPECT_EQ(state.boxNote(), QStringLiteral("ยังไม่พร้อม"));
    EXPECT_FALSE(state.boxOK());
}

// --- The background refresh ---

TEST_F(ProjectsTest, BackgroundRefreshFollowsAProjectOpenedOnThePhone)
{
    // Start state: a is open on the phone, the user picked b, and waiting holds a proposal
    // belonging to a.
    state.take(projectList({projectRow("a", true), projectRow("b"), projectRow("c")}));
    state.setPicked(QStringLiteral("b"));
    state.setWaiting({QStringLiteral("1. ของ a")});

    // The same project stays open: the user's own choice stands.
    state.phone = answering({{"projects_json", {projectList({projectRow("a", true), projectRow("b"), projectRow("c")})}}});
    // The same project is still open, so the quiet refresh keeps b and leaves waiting alone.
    // reachable turns true because the phone answered.
    run(state.refreshQuietly());
    EXPECT_EQ(state.picked(), QStringLiteral("b"));
    EXPECT_EQ(state.waiting(), QStringList({"1. ของ a"}));
    EXPECT_TRUE(state.reachable());

    // The phone opened c: the window follows and drops a's proposals.
    state.phone = answering({{"projects_json", {projectList({projectRow("a"), projectRow("b"), projectRow("c", true)})}}});
    // The open project moved from a to c. Picked follows it to c, and the waiting proposals, which
    // belonged to a, are cleared.
    run(state.refreshQuietly());
    EXPECT_EQ(state.picked(), QStringLiteral("c"));
    EXPECT_TRUE(state.waiting().isEmpty());

    // Nothing open any more: the choice stands.
    state.setPicked(QStringLiteral("b"));
    state.phone = answering({{"projects_json", {projectList({projectRow("a"), projectRow("b"), projectRow("c")})}}});
    // No project is open in this list, so there is nothing to follow and the choice of b is kept.
    run(state.refreshQuietly());
    EXPECT_EQ(state.picked(), QStringLiteral("b"));

    // Opened again after none was open: followed.
    state.phone = answering({{"projects_json", {projectList({projectRow("a"), projectRow("b"), projectRow("c", true)})}}});
    // c opens again after a list where nothing was open. That counts as a change and is followed.
    run(state.refreshQuietly());
    EXPECT_EQ(state.picked(), QStringLiteral("c"));

    // None of it shows a busy text or writes the log.
    for (const auto &sent : state.sent) EXPECT_EQ(sent.busy, std::nullopt);
    EXPECT_TRUE(logEntries().isEmpty());
}

TEST_F(ProjectsTest, BackgroundRefreshOnlyRecordsReachabilityOnFailures)
{
    // A list with a open, plus a box note, so the test can check that neither is disturbed by
    // failed refreshes.
    state.take(projectList({projectRow("a", true)}));
    state.setBoxNote(QStringLiteral("บันทึก"));

    state.phone = answering({{"projects_json", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา"))}});
    // reachable is set true first, so the false read next can only come from the failed call.
    state.setReachable(true);
    // A failure reply, meaning no answer came from the phone, marks the phone unreachable.
    run(state.refreshQuietly());
    EXPECT_FALSE(state.reachable());

    state.phone = answering({{"projects_json", refusal(QStringLiteral("ไม่ว่าง"))}});
    // A refusal is still an answer from the phone, so reachable goes back to true.
    run(state.refreshQuietly());
    EXPECT_TRUE(state.reachable());

    // Neither outcome touches the list, the box note, boxOK or the log. A quiet refresh only
    // records reachability when it fails.
    EXPECT_EQ(ids(state.projects()), QStringList({"a"}));
    EXPECT_EQ(state.boxNote(), QStringLiteral("บันทึก"));
    EXPECT_TRUE(state.boxOK());
    EXPECT_TRUE(logEntries().isEmpty());
}

TEST_F(ProjectsTest, BackgroundRefreshMakesNoCallWhileBusyOrUnpaired)
{
    // The phone would answer with a list, so a list left empty afterwards proves that no call was
    // made.
    state.phone = answering({{"projects_json", {projectList({projectRow("a", true)})}}});
    // While a busy text is shown, the quiet refresh makes no call.
    state.setBusy(QStringLiteral("กำลังทำอย่างอื่น"));
    run(state.refreshQuietly());
    state.setBusy(std::nullopt);
    // With the fixture's only pair removed there is nothing to call with, so this refresh makes no
    // call either.
    state.setPairs({});
    run(state.refreshQuietly());
    // Zero calls across both refreshes, reachable still at its start value, and no projects read.
    EXPECT_EQ(state.calls, 0);
    EXPECT_FALSE(state.reachable());
    EXPECT_TRUE(state.projects().isEmpty());
}

// --- Posters ---

QByteArray encoded(QSize size, const char *format, QColor colour = QColor(0xe0, 0x70, 0x30))
{
    // Builds a flat single-colour image in memory and encodes it in the given format. The
    // EXPECT_TRUE reports a failed encode against whichever test called it.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

TEST(PosterDecode, PicturesAreKeptAtMostAtTileSize)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QSize> kept;
    };
    // Every oversized source expects 400x712, whether it is taller, wider or far taller than the
    // box. So decode must both scale and crop to that size. Sources already smaller, 90x160 and
    // 1x1, are kept unchanged. Bytes that are not a picture, empty bytes and a PNG cut to its
    // first 60 bytes give no image.
    const std::vector<Case> cases = {
        {"phone-size JPEG", encoded({1080, 1920}, "JPG"), QSize(400, 712)},
        {"phone-size PNG", encoded({1080, 1920}, "PNG"), QSize(400, 712)},
        {"landscape: covers the tile, cropped", encoded({1920, 1080}, "PNG"), QSize(400, 712)},
        {"very tall: cropped", encoded({500, 8000}, "PNG"), QSize(400, 712)},
        {"smaller than a tile: as it is", encoded({90, 160}, "PNG"), QSize(90, 160)},
        {"one pixel", encoded({1, 1}, "PNG"), QSize(1, 1)},
        {"not a picture", QByteArray("hello, world"), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
        {"cut-off PNG", encoded({1080, 1920}, "PNG").left(60), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = Poster::decode(c.bytes);
        // ASSERT, so that a missing image ends the case before it is dereferenced below.
        ASSERT_EQ(image.has_value(), c.kept.has_value());
        if (image) {
            EXPECT_EQ(image->size(), *c.kept);
        }
    }
}

TEST(PosterDecode, ThePictureSurvivesScaling)
{
    // A flat colour is used, so scaling and cropping cannot blend in any other colour.
    const std::optional<QImage> image = Poster::decode(encoded({1080, 1920}, "PNG", QColor(0x20, 0x80, 0xf0)));
    ASSERT_TRUE(image);
    // (200, 356) is the centre of the 400x712 result, and the colour there must match the source
    // exactly.
    EXPECT_EQ(image->pixelColor(200, 356), QColor(0x20, 0x80, 0xf0));
}

// Three bands across the long side: only the middle one is meant to show in
// a tile of the other shape.
QImage banded(QSize size, Qt::Orientation across)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The bands are laid along the named side, which is the long side in every use below.
    const int length = across == Qt::Horizontal ? size.width() : size.height();
    const QColor bands[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        // Integer bounds from length*i/3 make the bands meet with no gap. For 100 the bounds are
        // 0, 33, 66 and 100, and the last band takes the remainder.
        const int from = length * i / 3, to = length * (i + 1) / 3;
        const QRect band = across == Qt::Horizontal ? QRect(from, 0, to - from, size.height())
                                                    : QRect(0, from, size.width(), to - from);
        painter.fillRect(band, bands[i]);
    }
    return image;
}

TEST(PosterTile, CoversTheBoxCutsAroundTheCentreAndRoundsTheCorners)
{
    struct Case {
        const char *name;
        QImage poster;
        QSize size;
        qreal radius;
    };
    // Worked sizes for the covering the test expects. 300x100 into 90x160 scales by 1.6 to
    // 480x160, with the green band at columns 160–320 and the kept columns at 195–285. 100x600
    // scales by 0.9 to 90x540, with green at rows 180–360 and kept rows 190–350. 30x300 into
    // 180x320 scales by 6 to 180x1800, with green at rows 600–1200 and kept rows 740–1060.
    const std::vector<Case> cases = {
        {"landscape into a portrait tile", banded({300, 100}, Qt::Horizontal), {90, 160}, 12},
        {"very tall into a portrait tile", banded({100, 600}, Qt::Vertical), {90, 160}, 12},
        {"small portrait scaled up, double density", banded({30, 300}, Qt::Vertical), {180, 320}, 24},
        {"square corners", banded({300, 100}, Qt::Horizontal), {90, 160}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = Poster::tile(c.poster, c.size, c.radius);
        // The result is exactly the requested box, whatever the source shape.
        ASSERT_EQ(out.size(), c.size);
        const int w = c.size.width(), h = c.size.height();
        // Covered: the middle of every edge is picture, and the middle band
        // fills the whole box.
        const QPoint inside[] = {{w / 2, h / 2}, {0, h / 2}, {w - 1, h / 2}, {w / 2, 0}, {w / 2, h - 1},
                                 {int(c.radius) + 2, int(c.radius) + 2}, {w - int(c.radius) - 3, h - int(c.radius) - 3}};
        for (const QPoint &p : inside) {
            SCOPED_TRACE(testing::Message() << "at " << p.x() << "," << p.y());
            const QColor colour = out.pixelColor(p);
            EXPECT_EQ(colour.alpha(), 255);
            // Tolerances of 8 leave room for small deviations from pure green while still ruling
            // out the red and blue bands.
            EXPECT_LT(colour.red(), 8);
            EXPECT_GT(colour.green(), 247);
            EXPECT_LT(colour.blue(), 8);
        }
        const QPoint corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
        for (const QPoint &p : corners) {
            SCOPED_TRACE(testing::Message() << "corner " << p.x() << "," << p.y());
            // With a radius the very corner pixel must be fully transparent. With radius 0 it
            // stays opaque.
            EXPECT_EQ(out.pixelColor(p).alpha(), c.radius > 0 ? 0 : 255);
        }
    }
}

TEST(PosterTile, NothingForNoPictureOrNoSize)
{
    const QImage picture = banded({90, 160}, Qt::Vertical);
    // A null picture, a zero width and a negative height each give a null image rather than a
    // tile.
    EXPECT_TRUE(Poster::tile(QImage(), {90, 160}, 12).isNull());
    EXPECT_TRUE(Poster::tile(picture, {0, 160}, 12).isNull());
    EXPECT_TRUE(Poster::tile(picture, {90, -1}, 12).isNull());
}

Json posterRow(const std::string &id, const std::string &stamp, bool poster = true)
{
    // line is set to the id so the row passes the reading rules. stamp and poster are the two
    // fields the poster run looks at.
    return {{"id", id}, {"line", id}, {"stamp", stamp}, {"poster", poster}};
}

QString base64Of(const QByteArray &bytes)
{
    // Base64 text of the bytes, the form in which the phone's poster answers are given here.
    return QString::fromLatin1(bytes.toBase64());
}

TEST_F(ProjectsTest, PosterRunsAskForAtMostEightAndRememberStamps)
{
    std::vector<Json> rows;
    // Ten poster rows, p0 to p9, all with stamp s1.
    for (int n = 0; n < 10; ++n) rows.push_back(posterRow("p" + std::to_string(n), "s1"));
    // A row without a poster is inserted at index 3. This shifts p3 to index 4 and p4 to index 5,
    // which matters for rows[5] below.
    rows.insert(rows.begin() + 3, posterRow("none", "s1", false));
    state.take(projectList(rows));
    const QString picture = base64Of(encoded({1080, 1920}, "JPG"));
    state.phone = answering({{"project_poster", {picture}}});

    // Returns the ids asked since the last collect and clears sent, so each run's calls are read
    // on their own.
    auto askedFor = [&] {
        QStringList out;
        for (const auto &s : state.sent) out.append(QString::fromStdString(s.params.at("id").get<std::string>()));
        state.sent.clear();
        return out;
    };
    run(state.loadPosters());
    // The first run asks eight at most, in list order, skipping the row without a poster.
    EXPECT_EQ(askedFor(), QStringList({"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"}));
    run(state.loadPosters());
    // The second run takes the remaining two, because the first eight already have their stamps
    // recorded.
    EXPECT_EQ(askedFor(), QStringList({"p8", "p9"}));
    run(state.loadPosters());
    // A third run asks nothing, since every poster row's stamp is remembered.
    EXPECT_EQ(askedFor(), QStringList());

    EXPECT_EQ(state.posters().size(), 10);
    // Each stored poster has its decoded size. A 1080x1920 JPEG becomes 400x712, as in
    // PosterDecode.
    EXPECT_EQ(state.posters().value(QStringLiteral("p9")).size(), QSize(400, 712));
    EXPECT_EQ(state.posterStamp().value(QStringLiteral("p4")), QStringLiteral("s1"));
    // The row without a poster never gets a stamp entry.
    EXPECT_FALSE(state.posterStamp().contains(QStringLiteral("none")));

    // A new stamp asks again for that one only.
    rows[5] = posterRow("p4", "s2");
    state.take(projectList(rows));
    run(state.loadPosters());
    EXPECT_EQ(askedFor(), QStringList({"p4"}));
}

TEST_F(ProjectsTest, RefusedPostersWaitForANewStampFailedCallsAreRetried)
{
    state.take(projectList({posterRow("a", "1"), posterRow("b", "1"), posterRow("c", "1")}));
    const QString picture = base64Of(encoded({90, 160}, "PNG"));
    // Counts postersChanged, which the checks below expect once per poster stored and not for
    // refusals or failures.
    QSignalSpy changed(&state, &LinkState::postersChanged);

    // a refused, b's call throws: the run ends there and c is not asked.
    state.phone = [&](const QString &, const Json &params) -> QString {
        const std::string id = params.at("id");
        if (id == "a") return refusalPrefix + QStringLiteral("ไม่มีภาพ");
        if (id == "b") throw LinkError(QStringLiteral("ต่อไม่ทันเวลา"));
        return picture;
    };
    run(state.loadPosters());
    // Only a and b were asked. The throw for b ends the run before c.
    EXPECT_EQ(state.methods().size(), 2);
    // A refused poster still has its stamp recorded, so it is not asked again while that stamp
    // holds. The failed call for b records nothing, so b is tried again.
    EXPECT_EQ(state.posterStamp().value(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_FALSE(state.posterStamp().contains(QStringLiteral("b")));
    // No signal, because no poster was stored.
    EXPECT_EQ(changed.count(), 0);

    // Next run: a is not asked again; b and c are.
    state.sent.clear();
    state.phone = answering({{"project_poster", {picture}}});
    // This run asks b and then c, but not a, whose stamp is already recorded.
    run(state.loadPosters());
    ASSERT_EQ(state.sent.size(), 2u);
    EXPECT_EQ(state.sent[0].params, (Json{{"id", "b"}}));
    EXPECT_EQ(state.sent[1].params, (Json{{"id", "c"}}));
    // Two signals for the two posters stored.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(state.posters().contains(QStringLiteral("a")));

    // A refused poster is asked again once its stamp changes.
    state.sent.clear();
    // Only a's stamp changes, from 1 to 2, so only a is asked again. This time it gets a picture.
    state.take(projectList({posterRow("a", "2"), posterRow("b", "1"), posterRow("c", "1")}));
    run(state.loadPosters());
    ASSERT_EQ(state.sent.size(), 1u);
    EXPECT_EQ(state.sent[0].params, (Json{{"id", "a"}}));
    EXPECT_TRUE(state.posters().contains(QStringLiteral("a")));
}

TEST_F(ProjectsTest, UndecodablePostersAreDroppedSilentlyAndNotAskedAgain)
{
    const QString picture = base64Of(encoded({90, 160}, "PNG"));
    // Every answer here must be dropped: Base64 broken by a line break, text that is not Base64,
    // Base64 of plain words, and empty text.
    const std::vector<std::pair<const char *, QString>> answers = {
        {"line breaks", picture.left(20) + u'\n' + picture.mid(20)},
        {"not Base64", QStringLiteral("not base64!")},
        {"Base64 of no picture", base64Of("plain words")},
        {"empty", QString()},
    };
    for (const auto &[name, answer] : answers) {
        SCOPED_TRACE(name);
        ScriptedState s;
        s.take(projectList({posterRow("a", "1")}));
        // A 2x2 poster is stored first, so the test can check that a failed decode does not
        // replace or remove it.
        s.setPosters({{QStringLiteral("a"), QImage(2, 2, QImage::Format_RGB32)}});
        s.phone = answering({{"project_poster", {answer}}});
        run(s.loadPosters());
        run(s.loadPosters());
        // One call across two runs: the stamp is recorded even though the answer could not be
        // decoded, so it is not asked again.
        EXPECT_EQ(s.calls, 1);
        EXPECT_EQ(s.posters().value(QStringLiteral("a")).size(), QSize(2, 2));
        // Dropped silently: no box note is set.
        EXPECT_EQ(s.boxNote(), std::nullopt);
    }
}

// --- Opening the chosen project ---

TEST_F(ProjectsTest, OpenPickedWithoutAChoiceOrWithTheOpenOneMakesNoCall)
{
    // An empty list leaves nothing picked.
    state.take(projectList({}));
    // Without a choice, openPicked returns false and sets the pick-first note with boxOK false.
    EXPECT_FALSE(run(state.openPicked()));
    EXPECT_EQ(state.boxNote(), QStringLiteral("เลือกโปรเจกต์ก่อน"));
    EXPECT_FALSE(state.boxOK());

    // No project is picked, so taking this list picks a, the first open row. a is already open, so
    // openPicked succeeds without calling the phone.
    state.take(projectList({projectRow("a", true), projectRow("b")}));
    EXPECT_TRUE(run(state.openPicked()));
    EXPECT_EQ(state.calls, 0);
}

TEST_F(ProjectsTest, OpenPickedAsksThePhoneThenRereadsTheList)
{
    // busyWhileOpening and noteWhileOpening are what the open_project call carried. boxNote is the
    // note afterwards, and pickedOpen is the open row in the final list.
    struct Case {
        const char *name;
        bool trusted;
        Reply open;
        Reply list;
        bool result;
        QStringList calls;
        std::optional<QString> busyWhileOpening;
        std::optional<QString> noteWhileOpening;
        std::optional<QString> boxNote;
        std::optional<QString> pickedOpen;  // the open project after it
    };
    // The note expected during the open call when the phone does not trust this computer.
    const QString allowHint = QStringLiteral("กด อนุญาต บน iPhone / iPad เพื่อเปิดโปรเจกต์นี้ (รอ 60 วิ)");
    // The reread list moves the open project from a to b.
    const Reply listed{projectList({projectRow("a"), projectRow("b", true)}, {{"trusted", true}})};
    // Trusted: busy text only. Not trusted: a waiting-for-allow busy text plus the allow hint.
    // Refused: false with the refusal as note, and the list is not reread. Reread refused: still
    // true, the list refusal becomes the note, and the old list stays.
    const std::vector<Case> cases = {
        {"trusted", true, {QStringLiteral("เปิดแล้ว")}, listed, true, {"open_project", "projects_json"},
         QStringLiteral("กำลังเปิดโปรเจกต์บนมือถือ…"), std::nullopt, QStringLiteral("เปิดแล้ว"), "b"},
        {"not trusted: the allow hint while waiting", false, {QStringLiteral("เปิดแล้ว")}, listed, true,
         {"open_project", "projects_json"}, QStringLiteral("รอกดอนุญาตบนมือถือ…"), allowHint, QStringLiteral("เปิดแล้ว"),
         "b"},
        {"refused", false, refusal(QStringLiteral("ผู้ใช้ไม่อนุญาต")), listed, false, {"open_project"},
         QStringLiteral("รอกดอนุญาตบนมือถือ…"), allowHint, QStringLiteral("ผู้ใช้ไม่อนุญาต"), "a"},
        {"list not read: still opened", true, {QStringLiteral("เปิดแล้ว")}, refusal(QStringLiteral("ไม่ว่าง")), true,
         {"open_project", "projects_json"}, QStringLiteral("กำลังเปิดโปรเจกต์บนมือถือ…"), std::nullopt,
         QStringLiteral("ไม่ว่าง"), "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        // a is open and b is picked, so openPicked has to ask the phone to open b. trusted comes
        // from the list, as in TrustedAndWorkFollowEveryList.
        s.take(projectList({projectRow("a", true), projectRow("b")}, {{"trusted", c.trusted}}));
        s.setPicked(QStringLiteral("b"));
        s.phone = answering({{"open_project", c.open}, {"projects_json", c.list}});
        EXPECT_EQ(run(s.openPicked()), c.result);
        EXPECT_EQ(s.methods(), c.calls);
        // The first call is open_project with b's id in every case, and the busy text and box note
        // are recorded as they were when it was sent.
        EXPECT_EQ(s.sent[0].params, (Json{{"id", "b"}}));
        EXPECT_EQ(s.sent[0].busy, c.busyWhileOpening);
        EXPECT_EQ(s.sent[0].boxNote, c.noteWhileOpening);
        EXPECT_EQ(s.boxNote(), c.boxNote);
        EXPECT_EQ(s.busy(), std::nullopt);
        std::optional<QString> open;
        // The open project is read from the final rows. It is b only when the reread succeeded.
        for (const ProjectRow &r : s.projects())
            if (r.open) open = r.id;
        EXPECT_EQ(open, c.pickedOpen);
        // The choice of b holds in every case, because b stays listed.
        EXPECT_EQ(s.picked(), QStringLiteral("b"));
    }
}

// --- Sample data ---

TEST(ProjectsSample, NineProjectsAPairAndNoNetwork)
{
    TempHome home;
    ScriptedState s;
    // loadSample fills the state without any phone call.
    s.loadSample();
    EXPECT_EQ(s.calls, 0);
    ASSERT_EQ(s.projects().size(), 9);
    // The first sample row is open, with no stamp and no poster. It becomes the choice, as the
    // first open row.
    EXPECT_EQ(s.projects()[0], (ProjectRow{"s1", "โปรเจกต์ตัวอย่าง 1", true, "โปรเจกต์ 1 ธ.ค. 09:11", "0:24",
                                           "1 คลิป · 1 ธ.ค. 09:11", "", false}));
    EXPECT_EQ(s.projects()[8], (ProjectRow{"s9", "โปรเจกต์ตัวอย่าง 9", false, "โปรเจกต์ 9 ธ.ค. 09:19", "0:56",
                                           "9 คลิป · 9 ธ.ค. 09:19", "", false}));
    EXPECT_EQ(s.picked(), QStringLiteral("s1"));
    // Sample mode counts as reachable and carries one pair with id sample.
    EXPECT_TRUE(s.reachable());
    ASSERT_EQ(s.pairs().size(), 1);
    EXPECT_EQ(s.pairs()[0].id, QStringLiteral("sample"));
    EXPECT_EQ(s.pairs()[0].key, QByteArray(32, '\0'));
    EXPECT_EQ(s.pairs()[0].device, QStringLiteral("iPhone ตัวอย่าง"));
    // The pairing file is not written.
    EXPECT_FALSE(QFile::exists(Store::file()));
}

} // namespace
