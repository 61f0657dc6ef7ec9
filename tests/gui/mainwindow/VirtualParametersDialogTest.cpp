// The exported group parameters dialog over a group of two Constants in a
// layout: ids after the largest (holes kept), names by the naming mode,
// control kinds and their names, Up and Down exchanging ids, F2 and
// Control+G on the list, Cancel and an unchanged OK leaving the group alone,
// OK making the exported parameters the rows (saved as such), swapped rows
// keeping their links, the column count, the patchbay's command.

#include "editing/PolyphonizeCommand.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/dialogs/SingleChoiceDialog.h"
#include "gui/params/GUIControlKinds.h"
#include "gui/params/VirtualParametersDialog.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/ModalTimeout.h"
#include "tests/gui/controls/TableTestSupport.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <wx/listctrl.h>
#include <wx/treectrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kestro::test::virtual_parameters_dialog_test {

using namespace gui_support;

TEST(GUIControlKinds, NamesAndTheChoosersKinds) {
    const char* names[] = {"No GUI",    "Slider",        "Checkbox",         "Choice",       "Text Box",
                           "Text Area", "Button",        "File Selector",    "MediaPool Shortcut", "Toggle Button",
                           "Label",     "LED",           "Command Button",   "Label (Large)", "Knob",
                           "Vertical Slider", "LED (Gate)", "Switch Button", "Label (Medium)", "Slider (No Text Box)"};
    for (int kind = 0; kind < 20; ++kind)
        EXPECT_EQ(guiControlKindName(kind), names[kind]) << kind;
    for (int kind : {20, -1, -2147483647})
        EXPECT_EQ(guiControlKindName(kind), "Unknown") << kind;
    const std::vector<wxString> labels = guiControlChooserLabels();
    ASSERT_EQ(labels.size(), kChooserKinds.size());
    EXPECT_EQ(labels[7], "Large Label");
    EXPECT_EQ(kChooserKinds[7], 13);
    EXPECT_EQ(labels[14], "Medium Label");
    EXPECT_EQ(kChooserKinds[14], 18);
    for (int kind : {7, 8, 9, 12})
        EXPECT_EQ(std::count(kChooserKinds.begin(), kChooserKinds.end(), kind), 0) << kind << " is never offered";
}

class ExportedParameters : public PatchbayWindowFixture {
protected:
    void SetUp() override {
        PatchbayWindowFixture::SetUp();
        const std::string ua = add(wxPoint(200, 150), "Alpha"), ub = add(wxPoint(400, 150), "Bravo");
        outside = top()->findChild(add(wxPoint(300, 350), "Charlie"));
        canvas->unselectAll();
        canvas->selectBodies(ua);
        canvas->selectBodies(ub);
        const std::set<std::string> before = moduleIds();
        groupSelectionTakingTheProposal();
        for (const std::string& uid : moduleIds())
            if (!before.count(uid))
                group = dynamic_cast<VorbelGroup*>(top()->findChild(uid));
        ASSERT_NE(group, nullptr);
        a = group->findChild(ua);
        b = group->findChild(ub);
        ASSERT_TRUE(a && b && outside);
    }
    std::string add(const wxPoint& at, const char* name) {
        const std::set<std::string> before = moduleIds();
        canvas->addModuleAt("com.kestro.Constant", at);
        for (const std::string& uid : moduleIds())
            if (!before.count(uid)) {
                top()->findChild(uid)->applyName(name);
                return uid;
            }
        return {};
    }
    // The tree item of a module's parameter, selected alone.
    void pick(VirtualParametersDialog& d, Vorbel* module, const std::string& parameter) {
        d.tree->UnselectAll();
        wxTreeItemIdValue c1, c2;
        const wxTreeItemId root = d.tree->GetRootItem();
        for (wxTreeItemId m = d.tree->GetFirstChild(root, c1); m.IsOk(); m = d.tree->GetNextChild(root, c1)) {
            if (d.tree->GetItemText(m) != wxString::FromUTF8(module->getName()))
                continue;
            for (wxTreeItemId p = d.tree->GetFirstChild(m, c2); p.IsOk(); p = d.tree->GetNextChild(m, c2))
                if (d.tree->GetItemText(p) == wxString::FromUTF8(parameter))
                    d.tree->SelectItem(p);
        }
    }
    void selectRow(VirtualParametersDialog& d, long row) {
        for (long r = 0; r < d.list->GetItemCount(); ++r)
            d.list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
        d.list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    std::vector<std::int32_t> ids(const VirtualParametersDialog& d) {
        std::vector<std::int32_t> out;
        for (const auto& e : d.entries())
            out.push_back(e->id);
        return out;
    }
    std::vector<VirtualParameter*> exported() {
        ParameterList all;
        group->getParameters(all);
        std::vector<VirtualParameter*> out;
        for (Parameter* p : all)
            if (auto* v = dynamic_cast<VirtualParameter*>(p))
                out.push_back(v);
        return out;
    }
    // Runs the dialog with body inside its modal loop; the code it ended with.
    int run(VirtualParametersDialog& d, const std::function<void()>& body) {
        bool done = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (done || !d.IsShownOnScreen())
                return;
            done = true;
            timer.Stop();
            body();
        });
        timer.Start(20);
        const ModalTimeout hung(d, 30000);
        return d.ShowModal();
    }
    Parameter* value(Vorbel* m) { return m->getParameter(1); }

    VorbelGroup* group = nullptr;
    Vorbel* a = nullptr;
    Vorbel* b = nullptr;
    Vorbel* outside = nullptr;
};

TEST_F(ExportedParameters, IdsNamesAndCancel) {
    VirtualParametersDialog d(canvas, *group);
    EXPECT_EQ(d.GetTitle(), "Exported group parameters");
    EXPECT_EQ(d.list->GetItemCount(), 0);
    ASSERT_FALSE(d.offered().empty());
    const int code = run(d, [&] {
        for (Vorbel* m : {a, b}) {
            pick(d, m, "Value");
            d.add();
        }
        EXPECT_EQ(ids(d), (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(d.entries()[0]->name, "Value") << "parameter names at first";
        EXPECT_EQ(d.list->GetItemText(0, 0), "Alpha");
        EXPECT_EQ(d.list->GetItemText(1, 3), "Value");
        // Removing row 0 keeps the others' ids; the next row takes one past the largest.
        selectRow(d, 0);
        d.remove();
        std::vector<std::int32_t> left = ids(d);
        EXPECT_EQ(left, (std::vector<std::int32_t>{1})) << "holes stay";
        // a's Value is offered again.
        pick(d, a, "Value");
        EXPECT_TRUE(d.addButton->IsEnabled());
        // "s": rows added from now on are named after their module.
        d.list->SetFocus();
        d.setUseSourceNames(true);
        d.add();
        EXPECT_EQ(d.entries().back()->name, "Alpha");
        EXPECT_EQ(d.entries().back()->id, left.back() + 1);
        d.setUseSourceNames(false);
        EXPECT_EQ(d.entries().back()->name, "Alpha") << "existing names stay";
        // Up on the last row exchanges its id with the row above.
        const std::size_t n = d.entries().size();
        const std::int32_t above = d.entries()[n - 2]->id, last = d.entries()[n - 1]->id;
        Parameter* moved = d.entries()[n - 1]->source;
        selectRow(d, static_cast<long>(n - 1));
        d.moveUp();
        EXPECT_EQ(d.entries()[n - 2]->source, moved);
        EXPECT_EQ(d.entries()[n - 2]->id, above);
        EXPECT_EQ(d.entries()[n - 1]->id, last);
        d.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(code, wxID_CANCEL);
    EXPECT_TRUE(exported().empty()) << "Cancel leaves the group as it was";
}

TEST_F(ExportedParameters, OKMakesTheRowsAndAnUnchangedOKTouchesNothing) {
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            pick(d, a, "Value");
            d.add();
            pick(d, b, "Value");
            d.add();
            // Kind "Large Label" for row 1 through the chooser.
            selectRow(d, 1);
            bool answered = false;
            after(300, [&] {
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* chooser = dynamic_cast<SingleChoiceDialog*>(w); chooser && chooser->IsModal()) {
                        chooser->listBox->SetSelection(7);
                        chooser->selection = 7;
                        chooser->EndModal(wxID_OK);
                        answered = true;
                    }
            });
            d.chooseGUIControl();
            EXPECT_TRUE(answered);
            EXPECT_EQ(d.list->GetItemText(1, 2), "Label (Large)");
            d.apply();
        });
    }
    std::vector<VirtualParameter*> v = exported();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->getTarget(), value(a));
    EXPECT_EQ(v[1]->getTarget(), value(b));
    EXPECT_EQ(v[1]->getGuiKind(), 13);
    // The saved group holds exactly the rows.
    TempFolder folder;
    XMLSerializer serializer;
    ASSERT_TRUE(serializer.save(top(), folder / "g.vorbel", instance, false));
    std::ifstream in(folder / "g.vorbel");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<VirtualParameter id=\"0\" source=\"" + a->getUID() + "\" param=\"1\" displayName=\"Value\"/>"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("<VirtualParameter id=\"1\" source=\"" + b->getUID() +
                              "\" param=\"1\" displayName=\"Value\" GUI=\"largelabel\"/>"),
              std::string::npos);

    // OK without a change: the same objects, nothing marked modified.
    instance->layoutModified.store(0);
    VirtualParametersDialog again(canvas, *group);
    EXPECT_EQ(again.entries().size(), 2u);
    run(again, [&] { again.apply(); });
    pump(100);
    EXPECT_EQ(exported(), v);
    EXPECT_EQ(instance->layoutModified.load(), 0);
    // Only the column count: set, and the layout is modified.
    VirtualParametersDialog columns(canvas, *group);
    run(columns, [&] {
        columns.columns->SetSelection(2);
        columns.apply();
    });
    pump(100);
    std::int32_t count = 0;
    group->getParameter(ParamNumColumns)->getValue(count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(exported(), v);
    EXPECT_EQ(instance->layoutModified.load(), 1);
}

// Two rows swapped: both are rebuilt under exchanged ids, and the link from
// outside and the link between them follow the parameters they were made to.
TEST_F(ExportedParameters, SwappedRowsKeepTheirOutsideAndInnerLinks) {
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            pick(d, a, "Value");
            d.add();
            pick(d, b, "Value");
            d.add();
            d.apply();
        });
    }
    ParameterPool& pool = ParameterPool::instance();
    ASSERT_TRUE(pool.linkParameters(value(outside), group->getParameter(0), nullptr, true));
    ASSERT_TRUE(pool.linkParameters(group->getParameter(0), group->getParameter(1), nullptr, true));
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            selectRow(d, 1);
            d.moveUp();
            d.apply();
        });
    }
    auto* first = dynamic_cast<VirtualParameter*>(group->getParameter(0));
    auto* second = dynamic_cast<VirtualParameter*>(group->getParameter(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getTarget(), value(b));
    EXPECT_EQ(second->getTarget(), value(a));
    EXPECT_TRUE(pool.isLinkedTo(value(outside), second)) << "the outside link follows a's export";
    ParameterLinkList links;
    pool.getLinksOfParameter(second, links);
    bool inner = false, incoming = false;
    for (const auto& [s, t] : links) {
        inner = inner || (s == second && t == first);
        incoming = incoming || (s == value(outside) && t == second);
    }
    EXPECT_TRUE(inner);
    EXPECT_TRUE(incoming);
    pool.unlinkParameters(value(outside), second, nullptr);
    pool.unlinkParameters(second, first, nullptr);
}

} // namespace kestro::test::virtual_parameters_dialog_test

namespace kestro::test::virtual_parameters_dialog_test {

// Another group of the same name with a link of its own: renumbering this
// group's exports carries this group's links only (ends known by owner,
// not by name).
TEST_F(ExportedParameters, ASameNamedGroupsLinksAreNotCarried) {
    // The outside module in a group of its own, named as this one, exporting its Value.
    canvas->unselectAll();
    canvas->selectBodies(outside->getUID());
    const std::string uc = outside->getUID();
    const std::set<std::string> before = moduleIds();
    groupSelectionTakingTheProposal();
    VorbelGroup* twin = nullptr;
    for (const std::string& uid : moduleIds())
        if (!before.count(uid))
            twin = dynamic_cast<VorbelGroup*>(top()->findChild(uid));
    ASSERT_NE(twin, nullptr);
    Vorbel* c = twin->findChild(uc);
    ASSERT_NE(c, nullptr);
    twin->applyName(group->getName());
    {
        VirtualParametersDialog d(canvas, *twin);
        run(d, [&] {
            pick(d, c, "Value");
            d.add();
            d.apply();
        });
    }
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            pick(d, a, "Value");
            d.add();
            pick(d, b, "Value");
            d.add();
            d.apply();
        });
    }
    ParameterPool& pool = ParameterPool::instance();
    Parameter* twins = twin->getParameter(0);
    ASSERT_NE(twins, nullptr);
    // The twin's export 0 drives a's Value; this group's export 0 nothing.
    ASSERT_TRUE(pool.linkParameters(twins, value(a), nullptr, true));
    const ParameterLinkList before2 = pool.getLinks();
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            selectRow(d, 1);
            d.moveUp();
            d.apply();
        });
    }
    ParameterLinkList links;
    pool.getLinksOfParameter(twins, links);
    ASSERT_EQ(links.size(), 1u) << "the twin's link stays, and nothing of it was carried here";
    EXPECT_EQ(links[0].second, value(a));
    for (Parameter* p : {group->getParameter(0), group->getParameter(1)}) {
        ParameterLinkList mine;
        pool.getLinksOfParameter(p, mine);
        EXPECT_TRUE(mine.empty()) << p->getName();
    }
    pool.unlinkParameters(twins, value(a), nullptr);
}

} // namespace kestro::test::virtual_parameters_dialog_test

namespace kestro::test::virtual_parameters_dialog_test {

// The row of the list at its middle, clicked as a person does.
void clickRow(VirtualParametersDialog& d, long row) {
    wxRect rect;
    ASSERT_TRUE(d.list->GetItemRect(row, rect));
    clickAt(d.list, rect.x + 20, rect.y + rect.height / 2);
}

// Opened by the patchbay's Group Parameters on the selected group; in the
// list, F2 renames the selected row through the rename box and Control+G
// gives it the chosen control; Down exchanges its id with the row below;
// OK makes the exports so.
TEST_F(ExportedParameters, ThePatchbaysCommandOpensItAndF2ControlGAndDownChangeTheRows) {
    canvas->unselectAll();
    canvas->selectBodies(group->getUID());
    auto opened = table_support::whenShown<VirtualParametersDialog>([&](VirtualParametersDialog& d) {
        // Only a hung run gets here; the dialog may be gone by then.
        after(60000, [shown = wxWeakRef<wxDialog>(&d)] {
            if (shown && shown->IsModal())
                shown->EndModal(wxID_CANCEL);
        });
        pumpUntil([&] { return d.IsShownOnScreen(); });
        EXPECT_EQ(d.tree->GetItemText(d.tree->GetRootItem()), wxString::FromUTF8(group->getName()));
        const std::vector<Parameter*> offer = d.offered();
        EXPECT_NE(std::find(offer.begin(), offer.end(), value(a)), offer.end());
        EXPECT_NE(std::find(offer.begin(), offer.end(), value(b)), offer.end());
        for (Vorbel* m : {a, b}) {
            pick(d, m, "Value");
            clickCentre(d.addButton);
        }
        ASSERT_EQ(d.entries().size(), 2u);
        clickRow(d, 0);
        EXPECT_TRUE(d.downButton->IsEnabled());
        focus(&d);
        d.list->SetFocus();
        pump(60);

        auto renamed = table_support::whenShown<RenameDialog>([](RenameDialog& box) {
            pumpUntil([&] { return box.IsShownOnScreen(); });
            EXPECT_EQ(box.textCtrl->GetValue(), "Value");
            typeIntoBox(box.textCtrl, "Level");
        });
        keys("F2");
        table_support::waitClosed<RenameDialog>(renamed);
        EXPECT_TRUE(*renamed) << "F2 opened the rename box";
        EXPECT_EQ(d.entries()[0]->name, "Level");
        EXPECT_EQ(d.list->GetItemText(0, 1), "Level");
        EXPECT_EQ(d.entries()[1]->name, "Value") << "only the selected row";

        focus(&d);
        d.list->SetFocus();
        pump(60);
        auto chosen = table_support::whenShown<SingleChoiceDialog>([](SingleChoiceDialog& chooser) {
            pumpUntil([&] { return chooser.IsShownOnScreen(); });
            chooser.listBox->SetSelection(7);
            clickCentre(wxWindow::FindWindowById(wxID_OK, &chooser));
        });
        keys("ctrl+g");
        table_support::waitClosed<SingleChoiceDialog>(chosen);
        EXPECT_TRUE(*chosen) << "Control+G opened the chooser";
        EXPECT_EQ(d.entries()[0]->guiKind, 13);
        EXPECT_EQ(d.list->GetItemText(0, 2), "Label (Large)");

        // Down: a's row goes below b's, the ids staying in row order.
        clickCentre(d.downButton);
        EXPECT_EQ(ids(d), (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(d.entries()[0]->source, value(b));
        EXPECT_EQ(d.entries()[1]->source, value(a));
        EXPECT_EQ(d.entries()[1]->name, "Level");
        EXPECT_EQ(d.list->GetItemText(1, 1), "Level");
        EXPECT_EQ(d.list->GetItemText(0, 0), "Bravo");
        clickCentre(wxWindow::FindWindowById(wxID_OK, &d));
    });
    canvas->menuCommand(PatchbayCanvas::kGroupParameters);
    pump(100);
    EXPECT_TRUE(*opened) << "the command opened the dialog";
    std::vector<VirtualParameter*> v = exported();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->getTarget(), value(b));
    EXPECT_EQ(v[0]->getId(), 0);
    EXPECT_EQ(v[1]->getTarget(), value(a));
    EXPECT_EQ(v[1]->getId(), 1);
    EXPECT_EQ(v[1]->getName(), "Level");
    EXPECT_EQ(v[1]->getGuiKind(), 13);
    EXPECT_EQ(v[0]->getGuiKind(), value(b)->getGuiKind());
}

// A module with one parameter of its own: its row is named after the
// module, whatever the naming mode (a Constant's rows take the parameter's).
TEST_F(ExportedParameters, AOneParameterModulesRowTakesTheModulesName) {
    const std::set<std::string> before = moduleIds();
    ASSERT_TRUE(canvas->addModuleAt("com.kestro.Gain", wxPoint(500, 350)));
    Vorbel* gain = nullptr;
    for (const std::string& uid : moduleIds())
        if (!before.count(uid))
            gain = top()->findChild(uid);
    ASSERT_NE(gain, nullptr);
    gain->applyName("Volume");
    ParameterList all;
    gain->getParameters(all);
    ASSERT_EQ(std::count_if(all.begin(), all.end(), [](Parameter* p) { return p && p->getId() >= 0; }), 1);
    canvas->unselectAll();
    canvas->selectBodies(gain->getUID());
    const std::string uid = gain->getUID();
    const std::set<std::string> ungrouped = moduleIds();
    groupSelectionTakingTheProposal();
    VorbelGroup* single = nullptr;
    for (const std::string& u : moduleIds())
        if (!ungrouped.count(u))
            single = dynamic_cast<VorbelGroup*>(top()->findChild(u));
    ASSERT_NE(single, nullptr);
    // Grouping made the module anew.
    gain = single->findChild(uid);
    ASSERT_NE(gain, nullptr);
    Parameter* amplitude = gain->getParameter(0);
    ASSERT_NE(amplitude, nullptr);
    VirtualParametersDialog d(canvas, *single);
    run(d, [&] {
        pick(d, gain, amplitude->getName());
        d.add();
        ASSERT_EQ(d.entries().size(), 1u);
        EXPECT_EQ(d.entries()[0]->name, "Volume");
        EXPECT_EQ(d.list->GetItemText(0, 1), "Volume");
        EXPECT_EQ(d.list->GetItemText(0, 3), wxString::FromUTF8(amplitude->getName()));
        d.EndModal(wxID_CANCEL);
    });
}

} // namespace kestro::test::virtual_parameters_dialog_test

namespace kestro::test::virtual_parameters_dialog_test {

// The dialog on the first voice of a polyphonic container (the group
// shown inside it): a parameter exported there moves the same constant in
// every voice, and one taken away leaves the copies too.
TEST_F(ExportedParameters, ExportsOfAContainersFirstVoiceReachEveryVoice) {
    ASSERT_TRUE(history()->submit(
        std::make_unique<PolyphonizeCommand>(history()->context(), top(), group, PolyphonySettings{2, 2, 1, false})));
    PolyphonicVorbel* poly = nullptr;
    for (const auto& [uid, child] : top()->getChildren())
        if (auto* p = dynamic_cast<PolyphonicVorbel*>(child.get()))
            poly = p;
    ASSERT_NE(poly, nullptr);
    ASSERT_EQ(poly->wrappedGroup(), group);
    ASSERT_EQ(poly->getVoices().size(), 3u);
    // The values of each voice's two constants, smaller first.
    auto values = [&] {
        std::vector<std::vector<double>> out;
        for (VorbelGroup* voice : poly->getVoices()) {
            out.emplace_back();
            for (const auto& [uid, child] : voice->getChildren()) {
                double v = 0.0;
                value(child.get())->getValue(v);
                out.back().push_back(v);
            }
            std::sort(out.back().begin(), out.back().end());
        }
        return out;
    };
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            pick(d, a, "Value");
            d.add();
            d.apply();
        });
    }
    Parameter* level = poly->getParameter(0);
    ASSERT_NE(level, nullptr);
    poly->setParameter(level, 0.75);
    poly->fireParameterUpdate(level, true);
    double bravo = 0.0;
    value(b)->getValue(bravo);
    const std::vector<double> first{std::min(0.75, bravo), std::max(0.75, bravo)};
    EXPECT_EQ(values(), (std::vector<std::vector<double>>{first, first, first}));
    {
        VirtualParametersDialog d(canvas, *group);
        run(d, [&] {
            selectRow(d, 0);
            d.remove();
            d.apply();
        });
    }
    for (VorbelGroup* voice : poly->getVoices())
        EXPECT_EQ(dynamic_cast<VirtualParameter*>(voice->getParameter(0)), nullptr) << voice->getUID();
}

} // namespace kestro::test::virtual_parameters_dialog_test
