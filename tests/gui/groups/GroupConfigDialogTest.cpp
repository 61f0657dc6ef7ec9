// The Group Properties dialog as the grouping commands show it, filled by
// typing into it on the display.

#include "editing/EditGroupCommand.h"
#include "editing/EditSelection.h"
#include "editing/GroupSelectionCommand.h"
#include "gui/controls/KButton.h"
#include "gui/controls/TextBox.h"
#include "gui/groups/GroupConfigDialog.h"
#include "gui/groups/GroupPropertiesAsker.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <wx/display.h>

namespace kestro::test::group_config_dialog_test {

using gui_support::clickCentre;
using gui_support::pump;

// Types into a box as a person does, without the Return that would press
// OK: the box focused, what it holds selected and replaced (or erased).
void typeIntoBox(wxWindow* box, const std::string& text) {
    // The keys are sent from outside the toolkit and land in whatever window has the focus, so the
    // dialog takes it first and then the box inside it.
    gui_support::focus(wxGetTopLevelParent(box));
    box->SetFocus();
    pump(60);
    gui_support::keys("ctrl+a");
    // Typing an empty text would leave the selected content in place, so erasing needs a key of
    // its own.
    if (text.empty())
        gui_support::keys("BackSpace");
    else
        gui_support::xdo("type --delay 20 -- '" + text + "'");
    pump(60);
}
using Kind = GroupConfigDialog::Kind;

// A number above the limit is held at it: 200 with limit 128 gives 128. Reading stops at the first
// character that is no digit, so 12abc gives 12, while an empty text, letters alone and -3 all
// give 0. A number too large for 64 bits also gives 0, not the limit.
TEST(GroupConfigNumbers, CountsAndVersionsAreCutToTheirLimits) {
    const struct {
        const char* text;
        std::int64_t limit, expected;
    } cases[] = {
        {"200", 128, 128}, {"128", 128, 128}, {"", 128, 0},          {"7", 128, 7},     {"  12", 128, 12},
        {"+5", 128, 5},    {"-3", 128, 0},    {"12abc", 128, 12},    {"abc", 128, 0},   {"100", 99, 99},
        {"99", 99, 99},    {"007", 99, 7},    {"99999999999999999999999", 99, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupConfigDialog::parseNumber(c.text, c.limit), c.expected) << '"' << c.text << '"';
}

TEST(GroupConfigNumbers, CountsMapBetweenTheDialogAndSetChannels) {
    // setChannels order: sample in, sample out, MIDI in, MIDI out, discrete
    // in/out, frequency in/out, magnitude in/out.
    const std::array<std::int32_t, 10> pairs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The dialog order lists the five input counts first and then the five outputs, where the
    // channel order alternates them. Sample out, at index 1 with the value 2, moves to index 5. As
    // the ten values all differ, a single swapped pair would show.
    const std::array<std::int32_t, 10> shown = GroupPropertiesAsker::toDialogOrder(pairs);
    EXPECT_EQ(shown, (std::array<std::int32_t, 10>{1, 3, 5, 7, 9, 2, 4, 6, 8, 10}));
    EXPECT_EQ(GroupPropertiesAsker::toChannelOrder(shown), pairs);
}

// Drives the real dialog while the command that opened it is still waiting for the answer. A test
// registers its steps with whenShown, submits the command, and the steps end the modal loop
// through press.
class GroupPropertiesOnDisplay : public PatchbayWindowFixture {
protected:
    void TearDown() override {
        // The hook captures this fixture, so it is taken away before the fixture goes, or a later
        // dialog would call into a dead object.
        GroupPropertiesAsker::setShownHookForTests({});
        PatchbayWindowFixture::TearDown();
    }
    // Finds the new module as the uid that was not there before the add. Returns null when the
    // canvas refuses the module or no new uid turns up.
    Vorbel* add(const wxPoint& at) {
        const std::set<std::string> before = moduleIds();
        if (!canvas->addModuleAt("com.kestro.Constant", at))
            return nullptr;
        for (const std::string& uid : moduleIds())
            if (!before.count(uid))
                return top()->findChild(uid);
        return nullptr;
    }
    // Runs body inside the dialog's modal loop once it is on the screen.
    void whenShown(std::function<void(GroupConfigDialog&)> body) {
        // The hook gets the dialog before it is shown. The body is copied into each closure
        // because whenShown returns long before it runs, but what the body itself captures by
        // reference must live until the submit returns.
        GroupPropertiesAsker::setShownHookForTests([this, body](GroupConfigDialog& dialog) {
            shownDialogs++;
            dialog.Bind(wxEVT_SHOW, [&dialog, body](wxShowEvent& event) {
                event.Skip();
                // The same event also comes when the dialog is hidden, and the body must not be
                // queued again then. CallAfter puts the body off until the modal loop takes
                // events, so the clicks and keys in it are served.
                if (event.IsShown())
                    dialog.CallAfter([&dialog, body] {
                        pump(100);
                        body(dialog);
                    });
            });
        });
    }
    static std::string text(TextBox* box) { return std::string(box->GetValue().utf8_str()); }
    // A click that misses ends the dialog as cancelled, so a missed OK shows up as a failed submit
    // in the test instead of a hang.
    static void press(GroupConfigDialog& dialog, int id) {
        auto* button = dynamic_cast<KButton*>(wxWindow::FindWindowById(id, &dialog));
        ASSERT_NE(button, nullptr);
        clickCentre(button);
        // A click that did not reach the button must not leave the loop running.
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    }
    // The counts come in channel order, inputs and outputs in turn: 0 is sample in, 1 sample out,
    // 2 MIDI in, 3 MIDI out and 6 frequency in.
    static std::array<std::int32_t, 10> counts(VorbelGroup* group) { return portCountsOf(group); }

    int shownDialogs = 0;
};

TEST_F(GroupPropertiesOnDisplay, ANewGroupProposesStereoAndMIDIAndTakesWhatIsTyped) {
    Vorbel* a = add(wxPoint(300, 200));
    Vorbel* b = add(wxPoint(420, 260));
    ASSERT_TRUE(a && b);
    EditSelection selection;
    selection.boxes = {{a->getUID(), 0}, {b->getUID(), 0}};
    // Set at the end of the body. Without it a dialog that never appeared would skip all the
    // expectations inside and the test could still pass.
    bool checked = false;
    whenShown([&](GroupConfigDialog& dialog) {
        EXPECT_EQ(text(dialog.countBox(0, Kind::kSamples)), "2");
        EXPECT_EQ(text(dialog.countBox(0, Kind::kMIDI)), "1");
        EXPECT_EQ(text(dialog.countBox(1, Kind::kSamples)), "2");
        EXPECT_EQ(text(dialog.countBox(1, Kind::kMIDI)), "1");
        for (Kind kind : {Kind::kDiscrete, Kind::kFrequencies, Kind::kMagnitudes})
            for (int direction : {0, 1})
                EXPECT_EQ(text(dialog.countBox(direction, kind)), "0");
        EXPECT_EQ(text(dialog.majorBox()), "1");
        EXPECT_EQ(text(dialog.minorBox()), "0");
        EXPECT_EQ(text(dialog.nameBox()), "");
        EXPECT_TRUE(dialog.countBox(0, Kind::kSamples)->IsEnabled()) << "a group inside a group";
        gui_support::focus(&dialog);
        EXPECT_EQ(wxWindow::FindFocus(), dialog.countBox(0, Kind::kSamples));
        EXPECT_EQ(dialog.GetTitle(), "Group Properties");
        // Each entry tries one rule: 200 is over the count limit of 128, the erased box must count
        // as 0, and the major version 100 is over its limit of 99.
        typeIntoBox(dialog.countBox(0, Kind::kSamples), "200");
        typeIntoBox(dialog.countBox(0, Kind::kMIDI), "5");
        typeIntoBox(dialog.countBox(1, Kind::kSamples), "");
        typeIntoBox(dialog.countBox(1, Kind::kMIDI), "3");
        // Letters do not get in.
        typeIntoBox(dialog.countBox(0, Kind::kFrequencies), "1x2");
        EXPECT_EQ(text(dialog.countBox(0, Kind::kFrequencies)), "12");
        typeIntoBox(dialog.majorBox(), "100");
        typeIntoBox(dialog.minorBox(), "7");
        typeIntoBox(dialog.nameBox(), "Pads");
        typeIntoBox(dialog.displayPathBox(), "Synths\\tPads");
        gui_support::grab(wxRect(0, 0, 1280, 800)).SaveFile("group-properties.png", wxBITMAP_TYPE_PNG);
        checked = true;
        press(dialog, wxID_OK);
    });
    // The submit opens the dialog and returns only after the body has pressed OK, so the group
    // exists with the typed values from here on.
    ASSERT_TRUE(history()->submit(
        std::make_unique<GroupSelectionCommand>(top(), selection, 100.0f, 100.0f, history()->context())));
    ASSERT_TRUE(checked);
    VorbelGroup* made = nullptr;
    for (const std::string& uid : moduleIds())
        if (auto* group = dynamic_cast<VorbelGroup*>(top()->findChild(uid)))
            made = group;
    ASSERT_NE(made, nullptr);
    const std::array<std::int32_t, 10> ports = counts(made);
    EXPECT_EQ(ports[0], 128) << "200 sample inputs are cut to 128";
    EXPECT_EQ(ports[1], 0) << "an empty box is 0";
    EXPECT_EQ(ports[2], 5) << "MIDI inputs land on MIDI inputs";
    EXPECT_EQ(ports[3], 3);
    EXPECT_EQ(ports[6], 12);
    EXPECT_EQ(made->getVersionMajor(), 99);
    EXPECT_EQ(made->getVersionMinor(), 7);
    EXPECT_EQ(made->getName(), "Pads");
    EXPECT_EQ(made->getDisplayPath(), "Synths\\tPads");
}

TEST_F(GroupPropertiesOnDisplay, TheTopGroupKeepsItsInputsAndCancelChangesNothing) {
    // A short window at the top of the screen: the dialog still starts 50
    // pixels down.
    frame->SetSize(400, 0, 800, 60);
    pump(100);
    VorbelGroup* group = top();
    const std::array<std::int32_t, 10> before = counts(group);
    const std::string name = group->getName();
    bool checked = false;
    whenShown([&](GroupConfigDialog& dialog) {
        for (int kind = 0; kind < GroupConfigDialog::kKinds; ++kind) {
            // Direction 0 is the inputs, which are locked for the top group in each kind;
            // direction 1, the outputs, stays open to changes.
            EXPECT_FALSE(dialog.countBox(0, static_cast<Kind>(kind))->IsEnabled()) << kind;
#if VORBEL_HAS_DISCRETE
            EXPECT_TRUE(dialog.countBox(1, static_cast<Kind>(kind))->IsEnabled()) << kind;
#else
            // In a build without discrete ports the discrete output box is locked too and shows 0.
            EXPECT_EQ(dialog.countBox(1, static_cast<Kind>(kind))->IsEnabled(), kind != Kind::kDiscrete) << kind;
            if (kind == Kind::kDiscrete)
                EXPECT_EQ(text(dialog.countBox(1, Kind::kDiscrete)), "0");
#endif
        }
        // Ports never set are offered as a stereo pair; set ones as counted.
        const bool portsSet = group->getInputConnector() || group->getOutputConnector();
        EXPECT_EQ(text(dialog.countBox(0, Kind::kSamples)), portsSet ? std::to_string(before[0]) : "2");
        EXPECT_GE(dialog.GetPosition().y, 50);
        // Something is typed before the cancel, so that counts or a name written too early would
        // differ from those kept above.
        typeIntoBox(dialog.countBox(1, Kind::kSamples), "9");
        typeIntoBox(dialog.nameBox(), "Other");
        checked = true;
        press(dialog, wxID_CANCEL);
    });
    // A cancelled dialog makes the submit return false, which is how the caller learns that
    // nothing was done.
    EXPECT_FALSE(history()->submit(std::make_unique<EditGroupCommand>(group, history()->context())));
    EXPECT_TRUE(checked);
    EXPECT_EQ(counts(group), before);
    EXPECT_EQ(group->getName(), name);
}

} // namespace kestro::test::group_config_dialog_test
