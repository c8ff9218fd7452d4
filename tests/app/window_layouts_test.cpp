// The layout editor's enablings in the window's model: when the open form
// shows as unsaved, when it may be stored, that each tells its readers, and
// the preview start's sample sets.
#include "app/layout_form.h"
#include "app/window_model.h"
#include "window_fixture.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using app_testing::ScriptedState;

// The pairing is put back before each case, so only the "not paired" case runs without one.
const SavedPair phone{QStringLiteral("p1"), QByteArray(32, 'k'), QStringLiteral("iPhone ของนก")};

// This parses a fixed layout, and saved=false turns it into a new set. The 45 headline seconds are
// what the cases call out of the editor's range; setting 30 counts as a change.
LayoutForm stored(bool saved = true)
{
    return *LayoutJson::form(Json::parse(R"({
      "id": "L1", "name": "แนวตั้ง",
      "parts": [{"key": "logo", "on": true, "x": 0.2, "y": 0.1, "scale": 0.5},
                {"key": "headline", "on": true, "x": 0.5, "y": 0.3, "scale": 1.25}],
      "headline": {"seconds": 45}})"),
                             saved);
}

using WindowLayoutsTest = app_testing::WindowFixture;

TEST_F(WindowLayoutsTest, UnsavedAndSaveEnabling)
{
    struct Case {
        const char *what;
        std::function<void(LinkState &)> setUp;
        bool unsaved;
        bool canSave;
    };
    // open puts the same form in both the edited slot and the stored copy, which is the state a
    // freshly opened set starts from.
    auto open = [](bool saved) {
        return [saved](LinkState &s) {
            s.setLayoutForm(stored(saved));
            s.setLayoutFormSaved(stored(saved));
        };
    };
    // edited always opens first and edits after, so every edit is measured against an identical
    // stored copy.
    auto edited = [open](bool saved, std::function<void(LinkState &)> edit) {
        return [open, saved, edit](LinkState &s) {
            open(saved)(s);
            edit(s);
        };
    };
    // This moves the first part (the logo) from x 0.2 to 0.6.
    auto moveLogo = [](LinkState &s) { s.setLayoutPartField(0, QStringLiteral("x"), 0.6); };
    auto name = [](const QString &text) {
        return [text](LinkState &s) { s.setLayoutField(QStringLiteral("name"), text); };
    };
    // Unsaved means a stored set differs from its stored copy or has none, and a new set never
    // shows as unsaved. Saving needs a change on a stored set (a new set needs none), a name with
    // more than blanks, a pairing and no running action.
    const std::vector<Case> cases = {
        {"nothing open", [](LinkState &) {}, false, false},
        {"stored set as loaded, with a value out of the editor's range", open(true), false, false},
        {"stored set, a part moved", edited(true, moveLogo), true, true},
        {"stored set, moved and moved back exactly",
         edited(true,
                [moveLogo](LinkState &s) {
                    moveLogo(s);
                    // Setting x back to exactly 0.2 makes the form equal its stored copy again, so
                    // the comparison is by value, not by whether an edit happened.
                    s.setLayoutPartField(0, QStringLiteral("x"), 0.2);
                }),
         false, false},
        {"stored set, restored after a change",
         edited(true,
                [moveLogo](LinkState &s) {
                    moveLogo(s);
                    // Restoring leaves the form equal to its stored copy, so nothing shows as
                    // unsaved.
                    s.restoreLayoutForm();
                }),
         false, false},
        {"stored set, seconds back in range", edited(true, [](LinkState &s) { s.setLayoutField(QStringLiteral("seconds"), 30); }),
         true, true},
        {"stored set, changed while an action runs",
         edited(true,
                [moveLogo](LinkState &s) {
                    moveLogo(s);
                    // A running action blocks saving, but the form still shows as unsaved.
                    s.setBusy(QStringLiteral("กำลังบันทึกชุดการจัดวางเข้าแอป…"));
                }),
         true, false},
        {"stored set, changed, not paired",
         edited(true,
                [moveLogo](LinkState &s) {
                    moveLogo(s);
                    s.setPairs({});
                }),
         true, false},
        {"stored set, name made blank", edited(true, name(QStringLiteral(" \n\t "))), true, false},
        {"stored set, name of wide and non-breaking spaces", edited(true, name(QStringLiteral("\u3000\u00a0"))), true, false},
        {"stored set, no stored copy", [](LinkState &s) { s.setLayoutForm(stored(true)); }, true, true},
        {"new set unchanged", open(false), false, true},
        {"new set changed never shows as unsaved", edited(false, moveLogo), false, true},
        {"new set with a blank name", edited(false, name(QStringLiteral("   "))), false, false},
        {"new set with a name padded by spaces", edited(false, name(QStringLiteral("  ก  "))), false, true},
        {"new set while an action runs",
         edited(false, [](LinkState &s) { s.setBusy(QStringLiteral("…")); }), false, false},
    };
    // The state is shared across cases, so each case first closes the form, clears the action and
    // restores the one pairing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.closeLayoutForm();
        state.setBusy(std::nullopt);
        state.setPairs({phone});
        c.setUp(state);
        EXPECT_EQ(model.layoutUnsaved(), c.unsaved);
        EXPECT_EQ(model.canSaveLayout(), c.canSave);
    }
}

// Every input the two enablings read must emit layoutEditChanged at least once. The cases run in
// order on one state, so each case changes what the earlier ones left.
TEST_F(WindowLayoutsTest, TheEnablingsTellWhenWhatTheyReadChanges)
{
    state.setPairs({phone});
    struct Case {
        const char *what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"form opened", [&] { state.setLayoutForm(stored()); }},
        {"stored copy", [&] { state.setLayoutFormSaved(stored()); }},
        {"an edit", [&] { state.setLayoutField(QStringLiteral("name"), QStringLiteral("ใหม่")); }},
        {"busy", [&] { state.setBusy(QStringLiteral("…")); }},
        {"pairs", [&] { state.setPairs({}); }},
        {"closed", [&] { state.closeLayoutForm(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy spy(&model, &LinkWindowModel::layoutEditChanged);
        c.change();
        EXPECT_GE(spy.count(), 1);
    }
}

// begin and end run the whole preview start for the layouts page, and no call reaches the phone.
TEST_F(WindowLayoutsTest, ThePreviewStartShowsSetsWithOneOpenAndCallsNobody)
{
    model.begin({QStringLiteral("app"), QStringLiteral("--preview"), QStringLiteral("layouts")});
    model.end();
    ASSERT_EQ(state.layouts().size(), 3);
    ASSERT_TRUE(state.layoutForm());
    EXPECT_EQ(state.layoutForm()->id, state.layouts().first().id);
    // The opened set equals its stored copy, which is why layoutUnsaved stays false.
    EXPECT_EQ(state.layoutForm(), state.layoutFormSaved());
    EXPECT_TRUE(state.layouts().first().preview);
    EXPECT_FALSE(state.layouts().last().preview) << "one set shows the row without a preview";
    EXPECT_FALSE(model.layoutUnsaved());
    EXPECT_EQ(state.calls, 0);
}

} // namespace
