// The window's phone card end to end, over Bonjour on a private network:
// look finds the published stand-in phone, pair with the code as the phone
// shows it, test with the proposal, forget.
#include "app/linkstate.h"
#include "link/store.h"
#include "support/phone_sim.h"
#include "support/testing.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::OnlyPhone;
using testing_support::PhoneSim;
using testing_support::runWithin;

// The name the phone reports; the success note has to repeat it exactly, so a non-ASCII device
// name must survive the pairing answer unchanged.
const QString phoneDevice = QStringLiteral("iPhone ของสมชาย");

// One LinkState and one phone carry through every step, so each step starts from what the one
// before left: no pair after the wrong code, one after the right code, none after forget.
TEST(LinkStatePairingOverBonjour, LookPairTestForget)
{
    testing_support::TempHome home;
    PhoneSim::Options options;
    options.name = QStringLiteral("Window Test Phone");
    options.code = QStringLiteral("QRSTUVWXYZ23");
    options.device = phoneDevice;
    options.publish = true;
    OnlyPhone only(options.name);
    PhoneSim phone(options);
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();

    LinkState state;
    // The device list is compared whole, so any other published phone seen on the network would
    // fail this step.
    runWithin(30s, state.look());
    EXPECT_EQ(state.devices(), QStringList{options.name});
    EXPECT_TRUE(state.pairs().isEmpty());

    // A code the phone does not show: the phone hangs up, the code stays typed.
    state.setCode(QStringLiteral("ABCD-EFGH-JKMN"));
    runWithin(30s, state.pair());
    EXPECT_EQ(state.pairNote(), QStringLiteral("จับคู่ไม่ได้: รหัสไม่ตรงกับที่แอปแสดง (หรือถูกใช้ไปแล้ว) · ดูรหัสบนจอแอปอีกครั้ง"));
    EXPECT_EQ(state.code(), QStringLiteral("ABCD-EFGH-JKMN"));
    EXPECT_TRUE(state.pairs().isEmpty());

    // Typed as the phone shows it, in lower case.
    state.setCode(QStringLiteral("qrst-uvwx-yz23"));
    // The phone was given the code without dashes and in capitals, so this only pairs if the typed
    // text is folded to that form first.
    runWithin(30s, state.pair());
    EXPECT_EQ(state.pairNote(), QStringLiteral("จับคู่กับ ") + phoneDevice + QStringLiteral(" แล้ว"));
    EXPECT_EQ(state.code(), QString());
    EXPECT_EQ(state.busy(), std::nullopt);
    ASSERT_EQ(state.pairs().size(), 1);
    // The phone's own record of the pairing must carry the same pairID that LinkState stored.
    const auto pairEvent = phone.waitFor(QStringLiteral("pair"), 10000);
    ASSERT_TRUE(pairEvent);
    EXPECT_EQ(JsonText::utf8(state.pairs()[0].id), (*pairEvent)["pairID"].get<std::string>());
    ASSERT_EQ(Store::read().size(), 1);

    // Answers are set before test() runs, so both calls it makes find them waiting.
    phone.answer(QStringLiteral("list_projects"), {{"result", "1. ทริปเชียงใหม่"}});
    phone.answer(QStringLiteral("propose_edit_ops"), {{"result", "รับข้อเสนอ 1 รายการ"}});
    runWithin(30s, state.test(true));
    EXPECT_EQ(state.testOK(), true);
    EXPECT_EQ(state.testNote(), QStringLiteral("1. ทริปเชียงใหม่\n\nรับข้อเสนอ 1 รายการ\n(ดูในแอปที่ ✨ ข้อเสนอ · กดไม่เอาได้)"));
    // Waited for in order, so the list request must reach the phone before the proposal.
    const auto list = phone.waitFor(QStringLiteral("request"), 10000);
    const auto proposal = phone.waitFor(QStringLiteral("request"), 10000);
    ASSERT_TRUE(list && proposal);
    EXPECT_EQ((*list)["method"], "list_projects");
    EXPECT_EQ((*proposal)["method"], "propose_edit_ops");
    EXPECT_EQ((*proposal)["params"].dump(),
              R"({"ops":[{"type":"add_title","text":"ทดสอบจาก Quillora Link","start":0.5,"end":3}]})");

    state.forget(state.pairs()[0]);
    EXPECT_TRUE(state.pairs().isEmpty());
    EXPECT_TRUE(Store::read().isEmpty());
    // With the only pair forgotten, the same test now fails with the note asking to pair.
    runWithin(30s, state.test(false));
    EXPECT_EQ(state.testOK(), false);
    EXPECT_EQ(state.testNote(), QStringLiteral("คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม "
                                               "แล้วรัน: quillora-link pair <รหัส>"));
}

} // namespace
