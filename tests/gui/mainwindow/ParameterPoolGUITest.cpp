// The Parameters window over a layout on a display: its trees by module
// name, its rows in the order links were made, Link (parameters and
// modules), Unlink and the delete key, Replace (a refused new link gives the
// old one back), copying (read back by xclip too), sorting per column,
// renames, links made elsewhere while it is hidden, Locate, and the main
// window's command.

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/controls/KButton.h"
#include "gui/params/ParameterPoolGUI.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/gui/controls/TableTestSupport.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

namespace kestro::test::parameter_pool_gui_test {

using namespace gui_support;

class Messages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class ParametersWindow : public PatchbayWindowFixture {
protected:
    void SetUp() override {
        PatchbayWindowFixture::SetUp();
        setMessageBox(&messages);
    }
    void TearDown() override {
        setMessageBox(nullptr);
        PatchbayWindowFixture::TearDown();
    }
    Vorbel* add(const wxPoint& at, const char* name) {
        const std::set<std::string> before = moduleIds();
        if (!canvas->addModuleAt("com.kestro.Constant", at))
            return nullptr;
        for (const std::string& uid : moduleIds())
            if (!before.count(uid)) {
                Vorbel* m = top()->findChild(uid);
                m->applyName(name);
                return m;
            }
        return nullptr;
    }
    Parameter* value(Vorbel* m) { return m->getParameter(1); }
    ParameterPoolGUI* open() {
        wxCommandEvent command(wxEVT_MENU, VorbelMainWindow::kParameters);
        window->GetEventHandler()->ProcessEvent(command);
        pump(100);
        return window->parametersWindow();
    }
    std::vector<std::string> children(wxTreeCtrl* tree, const wxTreeItemId& item) {
        std::vector<std::string> out;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            out.push_back(std::string(tree->GetItemText(c).utf8_str()));
        return out;
    }
    wxTreeItemId parameterItem(wxTreeCtrl* tree, const std::map<std::string, wxTreeItemId>& items, Parameter* p) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId module = items.at(p->getOwner()->getUID());
        for (wxTreeItemId c = tree->GetFirstChild(module, cookie); c.IsOk(); c = tree->GetNextChild(module, cookie))
            if (tree->GetItemText(c) == wxString::FromUTF8(p->getName()))
                return c;
        return {};
    }
    void selectRows(ParameterPoolGUI* w, const std::vector<long>& rows) {
        for (long row = 0; row < w->linkList->GetItemCount(); ++row)
            w->linkList->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        for (long row : rows)
            w->linkList->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    std::string label(Vorbel* m) { return ParameterPoolGUI::parameterLinkLabel(value(m)); }
    std::size_t poolLinks(Parameter* p) {
        ParameterLinkList links;
        ParameterPool::instance().getLinksOfParameter(p, links);
        return links.size();
    }

    Messages messages;
};

TEST_F(ParametersWindow, TreesByNameRowsInLinkOrderAndTheCommandTogglesIt) {
    Vorbel* b = add(wxPoint(200, 150), "Bravo");
    Vorbel* a = add(wxPoint(400, 150), "Alpha");
    Vorbel* c = add(wxPoint(300, 300), "Charlie");
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(c), value(a), nullptr, true));
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(a), value(b), nullptr, true));
    ParameterPoolGUI* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsShown());
    EXPECT_EQ(w->GetTitle(), "Parameters");
    const std::vector<std::string> names = children(w->sourceTree, w->sourceTree->GetRootItem());
    // The host device and the three constants, by name.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << testing::PrintToString(names);
    EXPECT_EQ(children(w->targetTree, w->targetTree->GetRootItem()), names);
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{label(c) + " -> " + label(a), label(a) + " -> " + label(b)}));
    EXPECT_EQ(label(a).substr(label(a).size() - std::string("Alpha [Value]").size()), "Alpha [Value]");
    EXPECT_FALSE(w->unlinkButton->IsEnabled());

    // Made elsewhere while hidden: the row is there when it shows again.
    wxCommandEvent command(wxEVT_MENU, VorbelMainWindow::kParameters);
    window->GetEventHandler()->ProcessEvent(command);
    EXPECT_FALSE(w->IsShown());
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(c), value(b), nullptr, true));
    window->GetEventHandler()->ProcessEvent(command);
    EXPECT_TRUE(w->IsShown());
    EXPECT_EQ(w->rowTexts().back(), label(c) + " -> " + label(b));
    EXPECT_EQ(open(), w) << "one window";
    ParameterPool::instance().unlinkParameters(value(c), value(b), nullptr);
    EXPECT_EQ(w->rowTexts().size(), 2u);
}

TEST_F(ParametersWindow, LinkUnlinkAndModulePairs) {
    Vorbel* a = add(wxPoint(200, 150), "Alpha");
    Vorbel* b = add(wxPoint(400, 150), "Bravo");
    Vorbel* c = add(wxPoint(300, 300), "Charlie");
    ParameterPoolGUI* w = open();
    // One source to two targets.
    w->sourceTree->SelectItem(parameterItem(w->sourceTree, w->sourceModuleItems, value(a)));
    w->targetTree->UnselectAll();
    w->targetTree->SelectItem(parameterItem(w->targetTree, w->targetModuleItems, value(b)));
    w->targetTree->SelectItem(parameterItem(w->targetTree, w->targetModuleItems, value(c)));
    w->link();
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{label(a) + " -> " + label(b), label(a) + " -> " + label(c)}));
    EXPECT_EQ(poolLinks(value(a)), 2u);
    // Again: refused by the pool (its message), no row.
    w->link();
    EXPECT_EQ(w->rowTexts().size(), 2u);
    EXPECT_EQ(messages.texts.size(), 2u);
    // Nothing selected as target: nothing happens; the root as source: one message per target.
    messages.texts.clear();
    w->targetTree->UnselectAll();
    w->link();
    EXPECT_TRUE(messages.texts.empty());
    w->sourceTree->SelectItem(w->sourceTree->GetRootItem());
    w->targetTree->SelectItem(parameterItem(w->targetTree, w->targetModuleItems, value(b)));
    w->targetTree->SelectItem(parameterItem(w->targetTree, w->targetModuleItems, value(c)));
    w->link();
    EXPECT_EQ(messages.texts, (std::vector<std::string>(2, "Please select a source parameter")));

    // Unlink with a real click: rows and links go, the buttons are off.
    selectRows(w, {0, 1});
    EXPECT_TRUE(w->unlinkButton->IsEnabled());
    w->Raise();
    clickCentre(w->unlinkButton);
    EXPECT_TRUE(pumpUntil([&] { return w->rowTexts().empty(); }));
    EXPECT_EQ(poolLinks(value(a)), 0u);
    EXPECT_FALSE(w->unlinkButton->IsEnabled());

    // Module to module: their exported parameters pairwise.
    ParameterList exported;
    a->getExportedParameters(exported);
    w->sourceTree->SelectItem(w->sourceModuleItems.at(a->getUID()));
    w->targetTree->UnselectAll();
    w->targetTree->SelectItem(w->targetModuleItems.at(b->getUID()));
    w->link();
    EXPECT_EQ(w->rowTexts().size(), exported.size());
    // The delete key removes the selected rows and leaves the buttons on.
    selectRows(w, {0});
    w->linkList->SetFocus();
    focus(w);
    w->linkList->SetFocus();
    pump(60);
    keys("Delete");
    EXPECT_TRUE(pumpUntil([&] { return w->rowTexts().size() + 1 == exported.size(); }));
}

TEST_F(ParametersWindow, ReplaceMovesLinksAndARefusedOneComesBack) {
    Vorbel* a = add(wxPoint(200, 150), "Alpha");
    Vorbel* b = add(wxPoint(400, 150), "Bravo");
    Vorbel* c = add(wxPoint(300, 300), "Charlie");
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(a), value(b), nullptr, true));
    ParameterPoolGUI* w = open();
    // A new source C: a -> b becomes c -> b. The row first: selecting it
    // shows its ends in the trees.
    selectRows(w, {0});
    w->sourceTree->SelectItem(parameterItem(w->sourceTree, w->sourceModuleItems, value(c)));
    w->replaceLinkSource();
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{label(c) + " -> " + label(b)}));
    EXPECT_EQ(poolLinks(value(a)), 0u);
    // B itself as the new source would link it to itself: refused, and the
    // link it replaced is made again.
    messages.texts.clear();
    selectRows(w, {0});
    w->sourceTree->SelectItem(parameterItem(w->sourceTree, w->sourceModuleItems, value(b)));
    w->replaceLinkSource();
    EXPECT_EQ(messages.texts.size(), 1u) << "the pool's refusal";
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{label(c) + " -> " + label(b)}));
    EXPECT_EQ(poolLinks(value(c)), 1u);
    // Target: c -> b becomes c -> a; then c itself as the target is refused and c -> a stays.
    selectRows(w, {0});
    w->targetTree->UnselectAll();
    w->targetTree->SelectItem(parameterItem(w->targetTree, w->targetModuleItems, value(a)));
    w->replaceLinkTarget();
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{label(c) + " -> " + label(a)}));
    selectRows(w, {0});
    w->targetTree->UnselectAll();
    w->targetTree->SelectItem(parameterItem(w->targetTree, w->targetModuleItems, value(c)));
    w->replaceLinkTarget();
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{label(c) + " -> " + label(a)}));
    EXPECT_FALSE(w->replaceSourceButton->IsEnabled());
    // No parameter selected: the message, nothing else.
    messages.texts.clear();
    selectRows(w, {0});
    w->sourceTree->SelectItem(w->sourceTree->GetRootItem());
    w->replaceLinkSource();
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Please select a source parameter"}));
    EXPECT_EQ(w->rowTexts().size(), 1u);
    ParameterPool::instance().unlinkParameters(value(c), value(a), nullptr);
}

TEST_F(ParametersWindow, CopySortRenameAndLocate) {
    Vorbel* a = add(wxPoint(200, 150), "Alpha");
    Vorbel* b = add(wxPoint(400, 150), "Bravo");
    Vorbel* c = add(wxPoint(300, 300), "Charlie");
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(b), value(a), nullptr, true));
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(a), value(c), nullptr, true));
    ParameterPoolGUI* w = open();
    const std::string first = label(b) + " -> " + label(a), second = label(a) + " -> " + label(c);

    // Sorting: each column first descending, then ascending.
    w->sortByColumn(1);
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{second, first})) << "by target, descending";
    w->sortByColumn(1);
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{first, second}));
    w->sortByColumn(0);
    EXPECT_EQ(w->rowTexts(), (std::vector<std::string>{first, second})) << "by source, descending";

    // "c" in the list copies every link in the order made, whatever the sort.
    w->sortByColumn(0);
    focus(w);
    w->linkList->SetFocus();
    pump(60);
    keys("c");
    std::string copied;
    EXPECT_TRUE(pumpUntil([&] {
        if (!wxTheClipboard->Open())
            return false;
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT))
            wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        copied = std::string(data.GetText().utf8_str());
        return !copied.empty();
    }));
    EXPECT_EQ(copied, first + "\n" + second + "\n");
    // Another program reads the same lines off the X clipboard while this one owns it.
    EXPECT_EQ(table_support::clipboardText(), first + "\n" + second + "\n");

    // A module's rename relabels its items and rows; a parameter's its items.
    b->applyName("Zulu");
    EXPECT_EQ(w->sourceTree->GetItemText(w->sourceModuleItems.at(b->getUID())), "Zulu");
    EXPECT_EQ(w->targetTree->GetItemText(w->targetModuleItems.at(b->getUID())), "Zulu");
    EXPECT_EQ(w->copiedText().substr(0, label(b).size()), label(b));
    EXPECT_NE(label(b).find("Zulu [Value]"), std::string::npos);

    // Locate from the patchbay: the module's item in the target tree.
    canvas->unselectAll();
    canvas->selectBodies(c->getUID());
    canvas->menuCommand(PatchbayCanvas::kLocateTarget);
    wxArrayTreeItemIds selected;
    w->targetTree->GetSelections(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], w->targetModuleItems.at(c->getUID()));
    canvas->menuCommand(PatchbayCanvas::kLocateSource);
    EXPECT_EQ(w->sourceTree->GetSelection(), w->sourceModuleItems.at(c->getUID()));
    ParameterPool::instance().unlinkParameters(value(b), value(a), nullptr);
    ParameterPool::instance().unlinkParameters(value(a), value(c), nullptr);
}

// A group's rename reaches the rows of the modules inside it.
TEST_F(ParametersWindow, AGroupsRenameRelabelsTheRowsOfItsModules) {
    Vorbel* a = add(wxPoint(200, 150), "Alpha");
    Vorbel* b = add(wxPoint(400, 150), "Bravo");
    Vorbel* c = add(wxPoint(300, 300), "Charlie");
    canvas->unselectAll();
    canvas->selectBodies(a->getUID());
    canvas->selectBodies(b->getUID());
    const std::string ua = a->getUID();
    const std::set<std::string> before = moduleIds();
    groupSelectionTakingTheProposal();
    VorbelGroup* group = nullptr;
    for (const std::string& uid : moduleIds())
        if (!before.count(uid))
            group = dynamic_cast<VorbelGroup*>(top()->findChild(uid));
    ASSERT_NE(group, nullptr);
    // Grouping moved the modules: the one of the first UID, inside it.
    a = group->findChild(ua);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(ParameterPool::instance().linkParameters(value(a), value(c), nullptr, true));
    ParameterPoolGUI* w = open();
    group->applyName("Voices");
    ASSERT_EQ(w->rowTexts().size(), 1u);
    EXPECT_NE(w->rowTexts()[0].find("Voices.Alpha [Value]"), std::string::npos) << w->rowTexts()[0];
    EXPECT_NE(w->copiedText().find("Voices.Alpha [Value] -> "), std::string::npos);
    ParameterPool::instance().unlinkParameters(value(a), value(c), nullptr);
}

} // namespace kestro::test::parameter_pool_gui_test

namespace kestro::test::parameter_pool_gui_test {

// A module inside a group stands under the group's item, which is in the
// group font under the root.
TEST_F(ParametersWindow, ModulesInAGroupStandUnderItsItem) {
    Vorbel* a = add(wxPoint(200, 150), "Alpha");
    Vorbel* b = add(wxPoint(400, 150), "Bravo");
    canvas->unselectAll();
    canvas->selectBodies(a->getUID());
    canvas->selectBodies(b->getUID());
    const std::string ua = a->getUID();
    const std::set<std::string> before = moduleIds();
    groupSelectionTakingTheProposal();
    VorbelGroup* group = nullptr;
    for (const std::string& uid : moduleIds())
        if (!before.count(uid))
            group = dynamic_cast<VorbelGroup*>(top()->findChild(uid));
    ASSERT_NE(group, nullptr);
    ParameterPoolGUI* w = open();
    for (auto [tree, items] : {std::pair{w->sourceTree, &w->sourceModuleItems}, std::pair{w->targetTree, &w->targetModuleItems}}) {
        ASSERT_EQ(items->count(group->getUID()), 1u);
        ASSERT_EQ(items->count(ua), 1u);
        const wxTreeItemId groupItem = items->at(group->getUID());
        EXPECT_EQ(tree->GetItemParent(groupItem), tree->GetRootItem());
        EXPECT_EQ(tree->GetItemParent(items->at(ua)), groupItem);
        EXPECT_EQ(tree->GetItemFont(groupItem).GetStyle(), wxFONTSTYLE_ITALIC);
    }
}

} // namespace kestro::test::parameter_pool_gui_test
