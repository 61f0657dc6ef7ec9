// The tree searcher over a small tree: the next match after the selection
// in top-down order, whatever the case; from the root when nothing is
// selected or after the last item; the root when nothing matches; matches
// inside collapsed branches revealed. Typed text and clicks are real.

#include "gui/controls/KButton.h"
#include "gui/controls/TextBox.h"
#include "gui/params/TreeSearcher.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <map>

namespace kestro::test {
namespace tree_searcher_test {

using namespace gui_support;

// Root "Modules": "Filters" (Low Pass, High Pass), "Level Meter", "Math"
// (collapsed: "Constant", "Multi Level").
class Searcher : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new TestFrame("search", wxSize(400, 400));
        tree = new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(380, 300), wxTR_HAS_BUTTONS | wxTR_SINGLE);
        searcher = new TreeSearcher(frame, tree);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(tree, 1, wxEXPAND);
        column->Add(searcher, 0, wxEXPAND);
        frame->SetSizer(column);
        items["Modules"] = tree->AddRoot("Modules");
        items["Filters"] = tree->AppendItem(items["Modules"], "Filters");
        items["Low Pass"] = tree->AppendItem(items["Filters"], "Low Pass");
        items["High Pass"] = tree->AppendItem(items["Filters"], "High Pass");
        items["Level Meter"] = tree->AppendItem(items["Modules"], "Level Meter");
        items["Math"] = tree->AppendItem(items["Modules"], "Math");
        items["Constant"] = tree->AppendItem(items["Math"], "Constant");
        items["Multi Level"] = tree->AppendItem(items["Math"], "Multi Level");
        tree->Expand(items["Modules"]);
        tree->Expand(items["Filters"]);
        frame->showNow();
    }
    void TearDown() override {
        frame->Destroy();
        pump(50);
    }
    std::string selected() {
        const wxTreeItemId s = tree->GetSelection();
        return s.IsOk() ? std::string(tree->GetItemText(s).utf8_str()) : "";
    }

    TestFrame* frame = nullptr;
    wxTreeCtrl* tree = nullptr;
    TreeSearcher* searcher = nullptr;
    std::map<std::string, wxTreeItemId> items;
};

TEST_F(Searcher, FindsTheNextMatchInTopDownOrder) {
    struct Case {
        const char* text;
        const char* from;  // selected before, "" for none
        const char* found;
    };
    const Case cases[] = {
        {"", "", "Modules"},                  // the root's own label first
        {"", "Modules", "Modules"},           // the root selected: tested again
        {"", "Low Pass", "High Pass"},        // the next item
        {"pass", "", "Low Pass"},
        {"PASS", "Low Pass", "High Pass"},    // capitals find lower case
        {"level", "High Pass", "Level Meter"},
        {"level", "Level Meter", "Multi Level"},  // inside a collapsed branch
        {"level", "Multi Level", "Level Meter"},  // past the last item: from the root
        {"i l", "", "Multi Level"},           // the blank belongs to the text
        {"synth", "Filters", "Modules"},      // no match: the root
        {"modules", "Low Pass", "Modules"},   // the root matches once the search wraps
    };
    for (const Case& c : cases) {
        tree->Collapse(items["Math"]);
        if (*c.from)
            tree->SelectItem(items[c.from]);
        else
            tree->UnselectAll();
        searcher->searchText->ChangeValue(c.text);
        searcher->findNext();
        EXPECT_EQ(selected(), c.found) << "\"" << c.text << "\" from " << c.from;
        if (std::string(c.found) == "Multi Level")
            EXPECT_TRUE(tree->IsExpanded(items["Math"])) << "its branch opened";
    }
}

TEST_F(Searcher, TypedTextAndTheButtonOrReturnSearch) {
    tree->UnselectAll();
    typeIntoBox(searcher->searchText, "Constant");
    // Return in the box is the bar's accelerator.
    EXPECT_TRUE(pumpUntil([&] { return selected() == "Constant"; })) << selected();
    tree->SelectItem(items["Modules"]);
    searcher->searchText->ChangeValue("meter");
    clickCentre(searcher->findNextButton);
    EXPECT_TRUE(pumpUntil([&] { return selected() == "Level Meter"; })) << selected();
}

} // namespace tree_searcher_test
} // namespace kestro::test
