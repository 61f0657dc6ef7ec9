// The parameter context menu and its actions: the items and which are
// disabled, reset, "Set value" in decibels through the real dialog, the
// link removals, the links dialog's rows by item data, a real right-click
// on a control, and the media chooser with a fake pool.

#include "engine/config/Config.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/actions/ParameterLinksManagementDialog.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/Slider.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/windows/ControlListener.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/menu.h>

#include <cmath>
#include <map>
#include <memory>

namespace kestro::test {
namespace context_actions_test {

using namespace gui_support;

// Runs the actions behind a control's context menu against two recording parameter sources and
// checks the parameter values, pool links, config entries and log lines they leave. Each action
// takes a control id and asks the listener for the parameter behind it; the map here holds ids 1
// to 3, so 99 stands for a control without one. Links live in the shared parameter pool, which the
// fixture releases before and after a test. Modal dialogs and popup menus block their caller, so
// the keys that answer them are scheduled beforehand, while other tests put functions in place of
// the dialogs.
class MapListener : public ControlListener {
public:
    // Looks up with find, so an unknown id answers null and does not add an entry as operator[]
    // would.
    Parameter* getParameter(int controlId) override {
        const auto it = parameters.find(controlId);
        return it == parameters.end() ? nullptr : it->second;
    }
    std::map<int, Parameter*> parameters;
};

class ContextActions : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool is reached through a static instance, so links left by another test would upset
        // the tests that count getLinks().
        ParameterPool::release();
        // The keys are control ids, not parameter ids: control 3 stands for parameter 1 of the LFO
        // source.
        listener.parameters = {{1, gain}, {2, level}, {3, other}};
    }
    void TearDown() override {
        // The asker and the chooser hooks are set outside the fixture, so one left in place would
        // answer for the dialog of a later test.
        setValueAskerForTests(nullptr);
        setMediaChooserHooksForTests({});
        ParameterPool::release();
    }

    LogCapture log;
    RecordingSource osc{"Osc"};
    RecordingSource lfo{"LFO"};
    // The sources must be declared above these pointers, because members are initialised in order
    // of declaration and addDouble is called on them here.
    Parameter* gain = osc.addDouble(1, "Gain", 0.5, 0.0, 2.0, 0.01, CurveDecibel);
    Parameter* level = osc.addDouble(2, "Level", 3.0, 0.0, 10.0);
    Parameter* other = lfo.addDouble(1, "Rate", 1.0, 0.0, 10.0);
    MapListener listener;
};

struct ItemState {
    int id;
    std::string label;
    bool enabled;
};

// Flattens a menu in display order. GetItemLabelText leaves out mnemonics and accelerators, so
// labels compare as plain text.
std::vector<ItemState> itemsOf(wxMenu* menu) {
    std::vector<ItemState> items;
    for (wxMenuItem* item : menu->GetMenuItems())
        items.push_back({item->GetId(), std::string(item->GetItemLabelText().utf8_str()), item->IsEnabled()});
    return items;
}

TEST_F(ContextActions, MenusDisableLinkItemsWithoutLinks) {
    // This menu is never popped up or attached to a window, so the test owns and deletes it.
    std::unique_ptr<wxMenu> continuous(buildParameterContextMenu(ContextMenuKind::Continuous, &listener, 2));
    const auto items = itemsOf(continuous.get());
    ASSERT_EQ(items.size(), 5u);
    const int ids[] = {4001, 4000, 4003, 4004, 4002};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i].id, ids[i]);
        // The first two items act on the parameter itself and stay enabled; the three after them
        // need a link.
        EXPECT_EQ(items[i].enabled, i < 2) << items[i].label;
    }
    EXPECT_EQ(items[0].label, "Set value");
    EXPECT_EQ(items[4].label, "Manage parameter links");

    ASSERT_TRUE(ParameterPool::instance().linkParameters(level, other, nullptr, true));
    std::unique_ptr<wxMenu> choice(buildParameterContextMenu(ContextMenuKind::Choice, &listener, 2));
    const auto linked = itemsOf(choice.get());
    ASSERT_EQ(linked.size(), 4u);
    EXPECT_EQ(linked[0].id, 4000);
    // Id 4001 is "Set value" in the continuous menu, but here it sits last and, as the orphan case
    // shows, is disabled without links. An id has a meaning only together with its menu kind.
    EXPECT_EQ(linked[3].id, 4001);
    for (const auto& item : linked)
        EXPECT_TRUE(item.enabled) << item.label;

    // A control standing for no parameter is linkless; the pool is not asked.
    std::unique_ptr<wxMenu> orphan(buildParameterContextMenu(ContextMenuKind::Choice, &listener, 99));
    const auto none = itemsOf(orphan.get());
    EXPECT_TRUE(none[0].enabled);
    EXPECT_FALSE(none[1].enabled);
    EXPECT_FALSE(none[3].enabled);
}

TEST_F(ContextActions, ResetToDefaultInsideTheUserRangeOnly) {
    level->setValue(7.0);
    // The reset returns the new normalized position for the control to show, or kNoChange when the
    // parameter was left alone.
    const double x = resetParameterToDefault(&listener, 2);
    double now = 0;
    level->getValue(now);
    EXPECT_DOUBLE_EQ(now, 3.0);
    EXPECT_DOUBLE_EQ(x, level->valueToNormalized());

    level->setValue(7.0);
    // The default of 3 now lies below the user minimum of 5, so the reset is refused and the value
    // stays at 7, not moved to the nearest bound.
    ASSERT_TRUE(level->setUserMin(5.0));
    EXPECT_EQ(resetParameterToDefault(&listener, 2), kNoChange);
    level->getValue(now);
    EXPECT_DOUBLE_EQ(now, 7.0);
    EXPECT_EQ(resetParameterToDefault(&listener, 99), kNoChange);
    EXPECT_EQ(resetParameterToDefault(nullptr, 2), kNoChange);
}

TEST_F(ContextActions, SetValueInDecibelsThroughTheDialog) {
    // 20 log10(0.5) is about -6.0206, so the decibel curve shows the stored 0.5 as that.
    EXPECT_NEAR(shownValue(*gain), -6.0206, 1e-4);
    double value = 0;
    ASSERT_TRUE(valueFromTyped(*gain, -6.0, value));
    // Typed decibels convert back with 10^(dB/20): -6 gives 10^-0.3, about 0.501.
    EXPECT_DOUBLE_EQ(value, std::pow(10.0, -0.3));
    // A user minimum of 0 lets every value down to -9999 dB through.
    EXPECT_TRUE(valueFromTyped(*gain, -9999.0, value));
    EXPECT_FALSE(valueFromTyped(*gain, -10000.0, value));
    EXPECT_FALSE(valueFromTyped(*gain, 7.0, value)); // above 20 log10(2)

    // The real dialog: its text is the decibel value; typing -6 sets 10^-0.3.
    after(600, [] {
        // Runs inside the dialog's modal loop, started by the changeParameterValue call below, so
        // the dialog has to be searched for among the top-level windows.
        SelectedDoubleEntryDialog* entry = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<SelectedDoubleEntryDialog*>(w))
                entry = d;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetTitle(), "Change value");
        EXPECT_TRUE(entry->textCtrl->GetValue().StartsWith("-6.0206"));
        focus(entry);
        // Selecting the whole text first makes the typed number replace the prefilled one.
        keys("ctrl+a minus 6 Return");
    });
    // Returns once the keys have closed the dialog, so the parameter can be read straight
    // afterwards.
    const double x = changeParameterValue(&listener, 1);
    double now = 0;
    gain->getValue(now);
    EXPECT_NEAR(now, std::pow(10.0, -0.3), 1e-12);
    EXPECT_DOUBLE_EQ(x, gain->valueToNormalized());
}

// Returning true stands for a confirmed dialog, so it is the equal value, not a cancel, that leads
// to kNoChange.
bool typesSameValue(const std::string&, double shown, double& typed) {
    typed = shown;
    return true;
}
bool typesOutOfRange(const std::string&, double, double& typed) {
    // One above the maximum of 10 that "Level" was created with.
    typed = 11.0;
    return true;
}

TEST_F(ContextActions, UnchangedOrRefusedValuesChangeNothing) {
    setValueAskerForTests(&typesSameValue);
    EXPECT_EQ(changeParameterValue(&listener, 2), kNoChange);
    setValueAskerForTests(&typesOutOfRange);
    EXPECT_EQ(changeParameterValue(&listener, 2), kNoChange);
    double now = 0;
    level->getValue(now);
    EXPECT_DOUBLE_EQ(now, 3.0);
}

TEST_F(ContextActions, RemovingLinksFromAndTo) {
    RecordingSource extra{"Env"};
    Parameter* e1 = extra.addDouble(1, "A", 0, 0, 1);
    Parameter* e2 = extra.addDouble(2, "B", 0, 0, 1);
    auto& pool = ParameterPool::instance();
    ASSERT_TRUE(pool.linkParameters(level, e1, nullptr, true));
    ASSERT_TRUE(pool.linkParameters(level, e2, nullptr, true));
    ASSERT_TRUE(pool.linkParameters(other, level, nullptr, true));
    // A link is a pair of source and target. This drops the two with "Level" first and leaves
    // "Rate" to "Level", where it is second.
    removeParameterLinksFrom(&listener, 2);
    ASSERT_EQ(pool.getLinks().size(), 1u);
    EXPECT_EQ(pool.getLinks()[0].second, level);
    removeParameterLinksTo(&listener, 2);
    EXPECT_TRUE(pool.getLinks().empty());
}

TEST_F(ContextActions, LinksDialogRowsAddressTheirLinksByItemData) {
    RecordingSource extra{"Env"};
    Parameter* e1 = extra.addDouble(1, "A", 0, 0, 1);
    Parameter* e2 = extra.addDouble(2, "B", 0, 0, 1);
    auto& pool = ParameterPool::instance();
    // The order of linking shows in the rows: "Rate" to "Level" is row 0, then "A" is row 1 and
    // "B" row 2.
    ASSERT_TRUE(pool.linkParameters(other, level, nullptr, true));
    ASSERT_TRUE(pool.linkParameters(level, e1, nullptr, true));
    ASSERT_TRUE(pool.linkParameters(level, e2, nullptr, true));
    ParameterLinkList links;
    pool.getLinksOfParameter(level, links);
    ParameterLinksManagementDialog dialog(nullptr, links);
    ASSERT_EQ(dialog.listCtrl->GetItemCount(), 3);
    EXPECT_EQ(dialog.listCtrl->GetItemText(0), "LFO.Rate->Osc.Level");
    EXPECT_EQ(dialog.listCtrl->GetItemText(2), "Osc.Level->Env.B");
    EXPECT_FALSE(dialog.removeButton->IsEnabled());
    EXPECT_GE(dialog.GetPosition().y, 50);

    dialog.listCtrl->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    pump(50);
    EXPECT_TRUE(dialog.removeButton->IsEnabled());
    dialog.removeSelected();
    // The former third row is now the second; its item data still says 2.
    dialog.listCtrl->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Taken by row number, 1 would name the link to "A" that is already gone, and the link to "B"
    // would stay in the pool. Item data 2 finds the right one.
    dialog.removeSelected();
    ASSERT_EQ(pool.getLinks().size(), 1u);
    EXPECT_EQ(pool.getLinks()[0].first, other);
    EXPECT_EQ(dialog.listCtrl->GetItemCount(), 1);
    dialog.removeSelected(); // nothing selected: nothing happens
    EXPECT_EQ(pool.getLinks().size(), 1u);

    // An unlinked parameter opens no dialog.
    pool.unlinkParameters(other, level, nullptr);
    // Nothing is scheduled to answer a dialog here, so a modal one would hold up the test.
    showParameterLinksDialog(&listener, 2);
}

// A real right-click pops the menu; choosing "Reset" moves the slider.
TEST_F(ContextActions, RightClickOnASliderAndReset) {
    auto* frame = new TestFrame("context menu");
    auto* panel = new wxPanel(frame);
    auto* slider = new Slider(panel, 2, 0, 255, wxSize(300, -1), wxSL_HORIZONTAL);
    slider->Move(20, 20);
    // Id 3 is in the listener's map, so the missing listener is what keeps the menu away.
    auto* silent = new Slider(panel, 3, 0, 255, wxSize(300, -1), wxSL_HORIZONTAL);
    silent->Move(20, 80); // no listener: no menu
    slider->listener = &listener;
    level->setValue(7.0);
    frame->showNow();
    bool opened = false;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        opened = true;
        e.Skip();
    });
    // The second item is "Reset to default value".
    after(500, [] { keys("Down Down Return"); });
    clickCentre(slider, "", 3);
    pump(300);
    EXPECT_TRUE(opened);
    double now = 0;
    level->getValue(now);
    EXPECT_DOUBLE_EQ(now, 3.0);
    // 3.0 in the range 0 to 10 is 0.3, and 0.3 * 255 = 76.5 is cut to 76.
    EXPECT_EQ(slider->GetValue(), static_cast<int>(0.3 * 255));

    opened = false;
    clickCentre(silent, "", 3);
    pump(200);
    EXPECT_FALSE(opened);
    frame->Destroy();
    pump(50);
}

namespace fake_media {
std::vector<std::string> chosen;
std::string startFolder;
std::vector<std::string> loaded;
MediaChoice seen;
bool choose(wxWindow*, const MediaChoice& choice, std::string& folder, std::vector<std::string>& paths) {
    seen = choice;
    // The folder handed in must be recorded before the next line overwrites it with the user's
    // choice.
    startFolder = folder;
    folder = "/tmp";
    paths = chosen;
    return true;
}
int load(const std::string& path) {
    loaded.push_back(path);
    // A result other than 0 reports a failed load, here for paths containing "missing".
    return path.find("missing") != std::string::npos ? 3 : 0;
}
} // namespace fake_media

TEST_F(ContextActions, MediaChooserRemembersItsFolderAndReportsFailures) {
    // The failing file sits in the middle, so the load of c.mid shows that a failure does not end
    // the loop.
    fake_media::chosen = {"/tmp/a.mid", "/tmp/missing.mid", "/tmp/c.mid"};
    setMediaChooserHooksForTests({&fake_media::choose, &fake_media::load});
    chooseMediaFiles(nullptr, kMediaMIDI);
    EXPECT_EQ(fake_media::seen.configKey, "Application.midiDir");
    EXPECT_EQ(fake_media::seen.message, "Open a MIDI file");
    // rfind with position 0 matches at the start only, which makes this a prefix test.
    EXPECT_EQ(fake_media::seen.filter.rfind("All Files|*.*|MIDI files", 0), 0u);
    EXPECT_EQ(fake_media::loaded, fake_media::chosen);
    EXPECT_TRUE(log.containsError("File not found : /tmp/missing.mid"));
    std::string folder;
    EXPECT_TRUE(readConfigString("Application.midiDir", folder));
    EXPECT_EQ(folder, "/tmp");
    std::string audio;
    // The chosen folder is stored under the key of its own media kind, so a MIDI choice leaves the
    // audio folder unset.
    EXPECT_FALSE(readConfigString("Application.audioDir", audio));
    // The next MIDI dialog starts there.
    chooseMediaFiles(nullptr, kMediaMIDI);
    EXPECT_EQ(fake_media::startFolder, "/tmp");
}

} // namespace context_actions_test
} // namespace kestro::test
