// The shared call path over the real call client, against the stand-in phone
// on loopback found through a fake Discovery.
#include "app/linkstate.h"
#include "link/store.h"
#include "scripted_state.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/testing.h"

#include <gtest/gtest.h>

namespace {

using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::run;
using testing_support::TempHome;

// Opens up ask on an otherwise untouched model: its calls go to box.
class OpenState : public LinkState {
public:
    using LinkState::ask;
};

class LinkStatePhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        phone.pairWith(pair);
        ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
        fake.add(QStringLiteral("Phone"), phone.port());
    }

    TempHome home;
    SavedPair pair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")};
    PhoneSim phone;
    FakeDiscovery fake;
};

TEST_F(LinkStatePhoneTest, AnswersAndRefusalsComeThroughBox)
{
    OpenState state;
    EXPECT_EQ(state.pairs().size(), 1);
    phone.answer(QStringLiteral("projects_json"), {{"result", "{\"projects\":[]}"}});
    phone.answer(QStringLiteral("open_project"), {{"error", "ไม่มีโปรเจกต์นี้"}});

    const Json none = Json::object();
    // On an answer with a result, ask hands back that result text unchanged and leaves the model
    // marked reachable.
    EXPECT_EQ(run(state.ask(QStringLiteral("projects_json"), none, QStringLiteral("โหลด"))), QStringLiteral("{\"projects\":[]}"));
    EXPECT_TRUE(state.reachable());
    const Json open = {{"id", "p-9"}};
    // An error answer gives no value: the phone's error text becomes the box note, the box is
    // marked not OK, and reachable stays true, so a refusal is told apart from a lost link.
    EXPECT_EQ(run(state.ask(QStringLiteral("open_project"), open, QStringLiteral("เปิด"))), std::nullopt);
    EXPECT_EQ(state.boxNote(), QStringLiteral("ไม่มีโปรเจกต์นี้"));
    EXPECT_FALSE(state.boxOK());
    EXPECT_TRUE(state.reachable());

    // The phone hands back the requests it received in arrival order, so the first wait gives the
    // projects call and the second the open call with its parameters.
    auto first = phone.waitFor(QStringLiteral("request"));
    auto second = phone.waitFor(QStringLiteral("request"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["method"], "projects_json");
    EXPECT_EQ((*second)["method"], "open_project");
    EXPECT_EQ((*second)["params"], open);
    EXPECT_EQ(state.box().next, 3);  // both went through the model's own box
    const QStringList log = app_testing::logEntries();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("✓ projects_json · "))) << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("✗ open_project id=p-9 · "))) << log[1].toStdString();
}

TEST_F(LinkStatePhoneTest, PhoneGoneLeavesTheHintAndUnreachable)
{
    OpenState state;
    // With no services left, discovery finds no phone: the call gives no value, the model turns
    // unreachable, shows the connection hint, and clears its busy text.
    fake.services.clear();
    EXPECT_EQ(run(state.ask(QStringLiteral("projects_json"), Json::object(), QStringLiteral("โหลด"))), std::nullopt);
    EXPECT_FALSE(state.reachable());
    EXPECT_FALSE(state.boxOK());
    EXPECT_EQ(state.boxNote(), LinkState::connectionHint());
    EXPECT_EQ(state.busy(), std::nullopt);
}

} // namespace
