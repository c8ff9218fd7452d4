// quillora-window-shots against the stand-in phone over Bonjour on a private
// network, as scripts/demo runs it: the pictures wait for the phone's projects
// and posters; with no phone they are taken after the bounded wait, saying so.
#include "link/store.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "window_run.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::OnlyPhone;
using testing_support::PhoneSim;
using window_test::expectedShots;
using window_test::headless;
using window_test::runProgram;
using window_test::shotsPath;

const char *const lateNote = "did not all arrive within";

TEST(WindowShotsOverBonjour, PicturesWaitForTheProjectsAndPosters)
{
    testing_support::TempHome home;
    OnlyPhone only{QStringLiteral("Shots Test Phone")};
    PhoneSim::Options options;
    options.name = QStringLiteral("Shots Test Phone");
    options.publish = true;
    PhoneSim phone(options);
    phone.pairWith(SavedPair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")});
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();

    const QString out = home.path() + QStringLiteral("/shots");
    // --wait 60 allows up to 60 s for the phone's data; runProgram's own 90 s default limit kills
    // the run if it goes on past that, which makes finished false.
    const window_test::Run run =
        runProgram(shotsPath(), {"--out", out, "--wait", "60", "--size", "980x700"}, headless(home.path()));
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A late note would mean the pictures were taken because the wait ran out, not because the
    // projects and posters had arrived.
    EXPECT_FALSE(run.err.contains(lateNote)) << run.err.toStdString();
    // With one size given, exactly the eight paths of expectedShots, one per line of standard
    // output, in the sidebar's order.
    EXPECT_EQ(run.outLines(), expectedShots(out, {"980x700"}));
    // QFileInfo::size() gives 0 for a file that does not exist, so this checks both that the file
    // is there and that it is not empty.
    for (const QString &path : run.outLines()) EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();

    // Both posters the phone has were fetched before the pictures were taken.
    ASSERT_TRUE(phone.sync());
    EXPECT_GE(phone.requests(QStringLiteral("projects_json")).size(), 1u);
    const std::vector<Json> posters = phone.requests(QStringLiteral("project_poster"));
    ASSERT_EQ(posters.size(), 2u);
    EXPECT_EQ(posters[0], (Json{{"id", "p-coffee"}}));
    EXPECT_EQ(posters[1], (Json{{"id", "p-somtam"}}));
}

TEST(WindowShotsOverBonjour, WithNoPhoneThePicturesComeAfterTheWait)
{
    testing_support::TempHome home;
    OnlyPhone only{QStringLiteral("Shots Absent Phone")};
    const QString out = home.path() + QStringLiteral("/shots");
    QElapsedTimer clock;
    clock.start();
    const window_test::Run run =
        runProgram(shotsPath(), {"--out", out, "--wait", "2", "--size", "980x700"}, headless(home.path()));
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // A missing phone is not a failure: the status is still 0 and all eight pictures are still
    // taken.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the phone's projects and posters did not all arrive within 2 s"))
        << run.err.toStdString();
    // The clock started before runProgram, so at least 2000 ms elapsed shows that the wait really
    // happened and was not skipped.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(run.outLines(), expectedShots(out, {"980x700"}));
}

} // namespace
