// Choice wheel stepping, the cached best size, and the text box's commit
// when Tab takes the focus away.

#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/windows/ControlListener.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/timer.h>

namespace kestro::test {
namespace choice_text_test {

using namespace gui_support;

class ChoiceText : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new TestFrame("choice and text");
        panel = new wxPanel(frame);
        frame->Bind(wxEVT_COMMAND_CHOICE_SELECTED, [this](wxCommandEvent& e) {
            selections.push_back(static_cast<Choice*>(e.GetEventObject())->GetSelection());
            announced.emplace_back(e.GetSelection(), e.GetString());
        });
    }
    void TearDown() override {
        frame->Destroy();
        pump(50);
    }

    TestFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<int> selections;
    // What the events themselves said.
    std::vector<std::pair<int, wxString>> announced;
};

TEST_F(ChoiceText, WheelStepsOneItemClampedAndSilentAtTheEnds) {
    const wxString items[] = {"one", "two", "three"};
    auto* choice = new Choice(panel, 601, wxDefaultSize, 3, items);
    choice->Move(20, 20);
    auto* empty = new Choice(panel, 602, wxSize(100, -1), 0, nullptr);
    empty->Move(20, 80);
    frame->showNow();
    // No selection: away from the user clamps -2 to 0.
    clickCentre(choice, "", 4);
    EXPECT_EQ(choice->GetSelection(), 0);
    clickCentre(choice, "", 4); // at the first item: nothing
    clickCentre(choice, "", 5);
    clickCentre(choice, "", 5);
    clickCentre(choice, "", 5); // at the last: nothing
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_EQ(selections, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(announced, (std::vector<std::pair<int, wxString>>{{0, "one"}, {1, "two"}, {2, "three"}}));
    clickCentre(empty, "", 5);
    EXPECT_EQ(empty->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(selections.size(), 3u);
}

TEST_F(ChoiceText, CachedChoiceSizeIsPerKey) {
    const wxString shortItems[] = {"a"};
    const wxString longItems[] = {"a much longer entry than the first one"};
    auto* first = new CachedChoice(panel, 603, wxDefaultSize, 1, shortItems);
    first->cacheKey = "test.key";
    const wxSize firstSize = first->GetBestSize();
    auto* second = new CachedChoice(panel, 604, wxDefaultSize, 1, longItems);
    second->cacheKey = "test.key";
    second->InvalidateBestSize();
    EXPECT_EQ(second->GetBestSize(), firstSize);
    auto* other = new CachedChoice(panel, 605, wxDefaultSize, 1, longItems);
    other->cacheKey = "other.key";
    other->InvalidateBestSize();
    EXPECT_GT(other->GetBestSize().x, firstSize.x);
}

TEST_F(ChoiceText, TextBoxCommitsOnTab) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* box = new TextBox(panel, 606, "", wxSize(200, -1), wxTE_PROCESS_ENTER);
    auto* next = new TextBox(panel, 607, "", wxSize(200, -1), 0);
    sizer->Add(box, 0, wxALL, 10);
    sizer->Add(next, 0, wxALL, 10);
    panel->SetSizer(sizer);
    std::vector<std::pair<int, wxString>> commits;
    int enters = 0;
    frame->Bind(EVT_TEXTBOX_COMMIT, [&](wxCommandEvent& e) { commits.emplace_back(e.GetId(), e.GetString()); });
    frame->Bind(wxEVT_COMMAND_TEXT_ENTER, [&](wxCommandEvent&) { ++enters; });
    frame->showNow();
    frame->Layout();
    focus(frame);
    clickCentre(box);
    keys("4 2 Return");
    EXPECT_EQ(enters, 1);
    // Focus arriving from the window manager's side may leave earlier
    // commits; the Tab makes exactly one.
    commits.clear();
    keys("Tab");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].first, 606);
    EXPECT_EQ(commits[0].second, "42");
    EXPECT_TRUE(next->HasFocus());
}

// Created by class name, two-step, with no listener.
TEST(ControlClasses, CreatedByName) {
    auto* parent = new TestFrame("classes");
    for (const char* name : {"Choice", "CachedChoice", "CheckBox", "Slider", "TextBox", "StaticText",
                             "ChangeableStaticText", "ModalDialog", "TextEntryDialog", "MultipleTextEntryDialog"}) {
        wxObject* made = wxCreateDynamicObject(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(wxString(made->GetClassInfo()->GetClassName()), name);
        if (auto* choice = dynamic_cast<Choice*>(made)) {
            EXPECT_EQ(choice->listener, nullptr);
            // The toolkit's choice cannot go before its second step.
            choice->Create(parent, wxID_ANY);
        }
        if (auto* check = dynamic_cast<CheckBox*>(made)) {
            EXPECT_EQ(check->listener, nullptr);
        }
        delete made;
    }
    parent->Destroy();
    pump(20);
}

class NoParameters : public ControlListener {
public:
    Parameter* getParameter(int) override { return nullptr; }
};

// Disabled, or without a listener: a right-click opens nothing.
TEST_F(ChoiceText, NoMenuOnDisabledOrListenerlessControls) {
    const wxString items[] = {"one"};
    NoParameters listener;
    auto* inner = new wxPanel(panel, wxID_ANY, wxPoint(10, 10), wxSize(300, 200));
    auto* disabled = new Choice(inner, 610, wxDefaultSize, 1, items);
    disabled->listener = &listener;
    disabled->Move(10, 10);
    auto* check = new CheckBox(inner, 611, "Bypass");
    check->Move(10, 80);
    auto* enabled = new CheckBox(inner, 612, "Mute");
    enabled->listener = &listener;
    enabled->Move(10, 140);
    inner->Enable(false);
    frame->showNow();
    int opened = 0;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        ++opened;
        e.Skip();
    });
    clickCentre(disabled, "", 3);
    inner->Enable(true);
    pump(100);
    clickCentre(check, "", 3);
    EXPECT_EQ(opened, 0);
    const MenuDismisser dismiss(frame);
    clickCentre(enabled, "", 3);
    pump(200);
    EXPECT_EQ(opened, 1);
}

class Renames : public ChangeableStaticTextListener {
public:
    void labelChanged(int id, const std::string& text) override { seen.emplace_back(id, text); }
    std::vector<std::pair<int, std::string>> seen;
};

// A double click renames the label through the rename dialog; an empty
// name is taken as entered.
TEST_F(ChoiceText, DoubleClickRenamesALabel) {
    Renames renames;
    auto* label = new ChangeableStaticText(panel, 613, "Channel 1", &renames);
    label->Move(20, 20);
    frame->showNow();
    // The dialog is answered once it is up and has the focus, however late
    // a loaded machine shows it: keys sent on the clock would be lost, and
    // its modal loop would never end.
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&answer](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal() && dialog->IsShownOnScreen())
                if (xdo("windowfocus --sync " + std::to_string(xidOf(dialog)))) {
                    answer.Stop();
                    keys("ctrl+a BackSpace Return");
                    return;
                }
    });
    answer.Start(100);
    moveTo(label, 5, 5);
    xdo("click --repeat 2 --delay 40 1");
    for (int i = 0; i < 600 && answer.IsRunning(); ++i)
        pump(100);
    answer.Stop();
    pump(400);
    EXPECT_EQ(label->GetLabel(), "");
    ASSERT_EQ(renames.seen.size(), 1u);
    EXPECT_EQ(renames.seen[0], (std::pair<int, std::string>{613, ""}));
}

} // namespace choice_text_test
} // namespace kestro::test
