// Choice wheel stepping, the cached best size, and the text box's commit
// when Tab takes the focus away.

#include "gui/controls/Choice.h"
#include "gui/controls/TextBox.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>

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
        });
    }
    void TearDown() override {
        frame->Destroy();
        pump(50);
    }

    TestFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<int> selections;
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

} // namespace choice_text_test
} // namespace kestro::test
