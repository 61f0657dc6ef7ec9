// The patchbay's popup menus: the catalogue trees, the items' states for a
// selection, and what their choices do to the layout and its history.

#include "editing/CommandHistory.h"
#include "editing/EditSelection.h"
#include "engine/device/DeviceManager.h"
#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/KButton.h"
#include "gui/mainwindow/CatalogueMenu.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "gui/patchbay/Scene.h"
#include "gui/windows/MonitorGUI.h"
#include "persistence/VorbelDocument.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <array>
#include <chrono>
#include <set>

namespace kestro::test::patchbay_menus_test {

using gui_support::pump;

// Checks the patchbay's menus in two layers. The first tests need no window: they call the
// catalogue's sorting, label and tree code and the rate factor check directly. The others work on
// the fixture's canvas, where modules are added and selected, prepareContextMenu picks a menu and
// sets its items, and a command id is sent as if chosen. Results are read back from the top group,
// the modules and the position in the undo history. The click point and the selection are shared
// state: a menu add or a context paste lands at the last click point, and most commands act on the
// boxes selected just before.
constexpr const char* kType = "com.kestro.Constant";

// The number after each @ is the entry's place in the unsorted list, which must survive sorting
// because item ids are built from it. Here t.y@4 comes before t.z@3: their paths are equal, so the
// type id decides.
TEST(CatalogueMenuOrder, SortsByLowerCasedPathThenTypeIdAndDropsEqualEntries) {
    const std::vector<VorbelInfo> list = {
        {"t.b", "Beta", "Cat\tBeta", "", false},       // 0
        {"t.a", "alpha", "Cat\talpha", "", false},     // 1
        {"t.a2", "Alpha", "Cat\tAlpha", "", false},    // 2: same sort key, other name: dropped
        {"t.z", "Same", "Zed\tSame", "", false},       // 3
        {"t.y", "Same", "Zed\tSame", "", false},       // 4: same name, other type: kept, first
        {"t.y", "Same", "Zed\tSame", "", false},       // 5: equal to 4: dropped
        {"t.c", "Cat", "cat\tGamma", "", false},       // 6: lower-case category sorts with "Cat"
    };
    std::vector<std::string> order;
    for (const CatalogueEntry& entry : CatalogueMenu::sortedEntries(list))
        order.push_back(entry.typeId + "@" + std::to_string(entry.index));
    EXPECT_EQ(order, (std::vector<std::string>{"t.a@1", "t.b@0", "t.c@6", "t.y@4", "t.z@3"}));
}

// wxWidgets reads a single ampersand in a label as a shortcut mark and a double one as the
// character. When a label qualifies, each ampersand in it is doubled, so "&A&B" becomes "&&A&&B".
// A lone "&" and a label already starting with two stay as they are.
TEST(CatalogueMenuOrder, OnlyALabelStartingWithOneAmpersandIsEscaped) {
    const struct {
        const char* label;
        const char* shown;
    } cases[] = {{"&Drive", "&&Drive"}, {"&A&B", "&&A&&B"}, {"Rock&Roll", "Rock&Roll"},
                 {"&&Twice", "&&Twice"}, {"&", "&"},        {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(CatalogueMenu::escapeLabel(c.label), c.shown) << c.label;
}

// Factor indices 0 to 3 divide by 16, 8, 4 and 2; 4 to 7 multiply by 2, 4, 8 and 16. A rate must
// divide evenly: 44100 / 8 is 5512.5 and is refused, 44100 / 4 is 11025 and passes. A block of 1
// can't be divided, and one of 8192 may grow to 65536 but not to 131072.
TEST(SampleRateAdapterItems, FactorsNeedAnAcceptedRateAndBlockSize) {
    const struct {
        std::int64_t rate, block;
        std::array<bool, 8> enabled;  // 1/16x .. 16x
    } cases[] = {
        {48000, 512, {true, true, true, true, true, true, true, true}},
        {44100, 512, {false, false, true, true, true, true, true, true}},
        {48000, 1, {false, false, false, false, true, true, true, true}},
        {48000, 8192, {true, true, true, true, true, true, true, false}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(PatchbayCanvas::factorAccepted(c.rate, c.block, i), c.enabled[i])
                << c.rate << "/" << c.block << " factor " << i;
}

// Items with an id in [first, last] anywhere below menu.
void collectIds(wxMenu* menu, int first, int last, std::vector<int>& out) {
    // An item with a submenu is only descended into, and its own id is never collected even if it
    // lies in the range. The ids are appended to out, which is not cleared first.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->GetSubMenu())
            collectIds(item->GetSubMenu(), first, last, out);
        else if (item->GetId() >= first && item->GetId() <= last)
            out.push_back(item->GetId());
    }
}

// Ids 1000 to 1003 leave room for list indices 0 to 3. The categories follow the sorted entries,
// so "A" stands before "B" although the list begins with "B". "Loose" has no category: its row
// appears at the root, but id 1002 belongs to no item and typeIdOf gives an empty string for it.
TEST(CatalogueMenuTree, NestsCategoriesInFirstMetOrderAndStopsAtTheLimit) {
    wxMenu root;
    CatalogueMenu catalogue(1000, 1003, 500, 501, "too many");
    LogCapture log;
    catalogue.build(&root, {{"t.1", "One", "B\tDeep\tOne", "", false},
                            {"t.2", "Two", "A\tTwo", "", false},
                            {"t.3", "Loose", "Loose", "", false},
                            {"t.4", "Three", "B\tThree", "", false},
                            {"t.5", "Four", "A\tFour", "", false}});
    std::vector<std::string> top;
    for (wxMenuItem* item : root.GetMenuItems())
        top.push_back(std::string(item->GetItemLabel().utf8_str()));
    EXPECT_EQ(top, (std::vector<std::string>{"A", "B", "Loose"}));
    // Index 4 lies beyond the limit: no item, one line and the count.
    std::vector<int> ids;
    // The range searched runs past 1003 so that an item made for index 4, with id 1004, would be
    // noticed. The sets make the order of the items irrelevant.
    collectIds(&root, 1000, 1010, ids);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), (std::set<int>{1000, 1001, 1003}));
    EXPECT_TRUE(log.containsError("too many"));
    EXPECT_TRUE(log.containsError("There are 5 elements and the limit is 28000"));
    EXPECT_EQ(catalogue.typeIdOf(1003), "t.4");
    EXPECT_EQ(catalogue.typeIdOf(1002), "");
    ASSERT_NE(root.FindItem(501), nullptr);  // "Deep" under "B"
    EXPECT_EQ(root.FindItem(501)->GetItemLabel(), "Deep");
}

// Helpers for the tests on a display: they add modules through the canvas, set the selection and
// read an item's state.
class PatchbayMenusOnDisplay : public PatchbayWindowFixture {
protected:
    // A new module of kType at a window point of the canvas.
    Vorbel* add(const wxPoint& at, const char* type = kType) {
        // The new module is found by comparing the ids before and after, and null means the canvas
        // refused the type. Each call also moves the click point to this position and adds one
        // step to the history, which the tests count on.
        const std::set<std::string> before = moduleIds();
        if (!canvas->addModuleAt(type, at))
            return nullptr;
        for (const std::string& uid : moduleIds())
            if (!before.count(uid))
                return top()->findChild(uid);
        return nullptr;
    }
    // selectBodies adds to what is selected, so the old selection is cleared first.
    void select(const std::vector<Vorbel*>& modules) {
        canvas->unselectAll();
        for (Vorbel* module : modules)
            canvas->selectBodies(module->getUID());
    }
    // False also when the menu has no such item, so a test for a disabled item does not prove that
    // the item is there.
    bool enabled(wxMenu* menu, int id) {
        wxMenuItem* item = menu->FindItem(PatchbayCanvas::itemId(id));
        return item && item->IsEnabled();
    }
};

TEST_F(PatchbayMenusOnDisplay, TheBackgroundMenuListsTheCatalogueAndAChoiceAddsOneModule) {
    std::vector<VorbelInfo> all;
    Factory::get()->getList(all);
    std::vector<int> ids;
    collectIds(canvas->backgroundMenu(), PatchbayCanvas::kNewFirst, PatchbayCanvas::kNewLast, ids);
    // Equal counts show that the menu offers an item for each type the factory lists, with none
    // dropped or cut off by the id range.
    EXPECT_EQ(ids.size(), all.size());
    // Nothing selected: the background menu, its group items off at the top.
    canvas->unselectAll();
    wxMenu* menu = canvas->prepareContextMenu();
    ASSERT_EQ(menu, canvas->backgroundMenu());
    for (int id : {60011, 60016, 60019, 60020, 60018})
        EXPECT_FALSE(enabled(menu, id)) << id;

    // The item of kType adds one at the click point, as one undo step.
    int typeItem = -1;
    // An item's id is the first id plus the type's index in the factory list, so the type at index
    // 3 is chosen with kNewFirst + 3.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].typeId == kType)
            typeItem = PatchbayCanvas::kNewFirst + static_cast<int>(i);
    ASSERT_GE(typeItem, 0);
    const std::size_t steps = history()->position();
    ASSERT_TRUE(add(wxPoint(500, 100)));  // sets the click point
    const std::set<std::string> before = moduleIds();
    canvas->menuCommand(typeItem);
    EXPECT_EQ(moduleIds().size(), before.size() + 1);
    // One step comes from add and one from the menu choice, both counted from the position read
    // before them.
    EXPECT_EQ(history()->position(), steps + 2);
    for (const std::string& uid : moduleIds())
        if (!before.count(uid)) {
            EXPECT_EQ(top()->findChild(uid)->getTypeId(), kType);
            const wxSize size = canvas->GetClientSize();
            // At zoom 1 and without pan the scene origin lies at the centre of the canvas. With a
            // canvas 800 wide, a click at 500 gives x = 500 - 400 = 100.
            EXPECT_NEAR(top()->findChild(uid)->getGeometry(0)->x, 500 - size.GetWidth() / 2.0, 1.0);
        }
}

TEST_F(PatchbayMenusOnDisplay, AFactoryChangeRebuildsTheCataloguesAtTheNextIdleTick) {
    wxMenu* oldBackground = canvas->backgroundMenu();
    std::vector<VorbelInfo> none;
    // An empty list is enough to ask for a rebuild. The old menu stays in place until the idle
    // tick, and after that oldBackground serves only as an address to compare.
    canvas->entriesAdded(none);
    EXPECT_EQ(canvas->backgroundMenu(), oldBackground);
    canvas->OnIdle(0.0);
    EXPECT_NE(canvas->backgroundMenu(), oldBackground);
    // "R&eplace" now stands right after the first separator.
    wxMenuItem* sixth = canvas->moduleMenu()->FindItemByPosition(5);
    ASSERT_NE(sixth, nullptr);
    EXPECT_EQ(sixth->GetId(), PatchbayCanvas::itemId(PatchbayCanvas::kReplace));
    std::vector<VorbelInfo> all;
    Factory::get()->getList(all);
    std::vector<int> ids;
    // The submenu under "R&eplace" is searched with the same id range as the background menu and
    // must also offer the whole catalogue.
    collectIds(sixth->GetSubMenu(), PatchbayCanvas::kNewFirst, PatchbayCanvas::kNewLast, ids);
    EXPECT_EQ(ids.size(), all.size());
}

TEST_F(PatchbayMenusOnDisplay, TheModuleMenuFollowsTheSelection) {
    Vorbel* a = add(wxPoint(200, 200));
    Vorbel* b = add(wxPoint(400, 300));
    ASSERT_TRUE(a && b);
    select({a});
    wxMenu* menu = canvas->prepareContextMenu();
    ASSERT_EQ(menu, canvas->moduleMenu());
    // Each row gives an item id and whether it is enabled with one box selected and with two. Item
    // 60029 needs two boxes, 60082 and 60083 need exactly one, and the last five rows stay off in
    // both cases.
    const struct {
        int id;
        bool one, two;
    } cases[] = {{60039, true, true},  {60032, true, true},  {60038, true, true},  {60029, false, true},
                 {60040, true, true},  {60041, true, true},  {60082, true, false}, {60083, true, false},
                 {60003, true, true},  {60004, true, true},  {60001, true, true},  {60030, false, false},
                 {60037, false, false}, {60081, false, false}, {60014, false, false}, {60019, false, false}};
    for (const auto& c : cases)
        EXPECT_EQ(enabled(menu, c.id), c.one) << c.id << " one box";
    select({a, b});
    // The same menu object is updated in place, so the pointer taken for one box still serves for
    // two.
    canvas->prepareContextMenu();
    for (const auto& c : cases)
        EXPECT_EQ(enabled(menu, c.id), c.two) << c.id << " two boxes";
    // The rebuilt submenus stand after the fixed items.
    const wxMenuItemList& items = menu->GetMenuItems();
    std::size_t locate = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->GetId() == PatchbayCanvas::itemId(60083))
            locate = i;
    for (std::size_t i = locate + 1; i < items.size(); ++i)
        EXPECT_NE(items[i]->GetSubMenu(), nullptr);
}

TEST_F(PatchbayMenusOnDisplay, ReInitLeavesOneUndoStepPerModuleAndAStaleIdChangesNothing) {
    std::vector<Vorbel*> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(add(wxPoint(150 + 120 * i, 200)));
    select(made);
    // The capture has to exist before the command, since the test looks for the lines which that
    // command logs.
    LogCapture log;
    const std::size_t steps = history()->position();
    const std::size_t count = moduleIds().size();
    canvas->menuCommand(PatchbayCanvas::kReInit);
    // Each of the three modules is replaced by one of its own kind as a separate step, so the
    // position rises by three while the number of modules stays the same.
    EXPECT_EQ(history()->position(), steps + 3);
    EXPECT_EQ(moduleIds().size(), count);
    for (Vorbel* module : made)
        EXPECT_TRUE(log.contains("OnReplace " + module->getName() + " with self - renew - "));

    select({top()->findChild(*moduleIds().begin())});
    // Index 27000 lies beyond the catalogue, so no type is found for it. The choice is logged as
    // an error and leaves the history where it was.
    canvas->menuCommand(PatchbayCanvas::kReplaceFirst + 27000);
    EXPECT_TRUE(log.containsError("OnReplace cannot find vorbelId !?!?: 27000"));
    EXPECT_EQ(history()->position(), steps + 3);
}

TEST_F(PatchbayMenusOnDisplay, EditItemsCutCopyPasteAtTheClickAndDelete) {
    Vorbel* a = add(wxPoint(300, 200));
    ASSERT_TRUE(a);
    select({a});
    canvas->menuCommand(PatchbayCanvas::kCopy);
    // Copying sets the counter to 1 and each paste raises it by one, so it reads 2 after the paste
    // below.
    EXPECT_EQ(canvas->pasteCounter(), 1);
    const std::set<std::string> before = moduleIds();
    ASSERT_TRUE(add(wxPoint(600, 400)));  // moves the click point
    // Taken after the second add, so that the only id missing from this set later is the pasted
    // module's.
    const std::set<std::string> withSecond = moduleIds();
    canvas->menuCommand(PatchbayCanvas::kPaste);
    EXPECT_EQ(canvas->pasteCounter(), 2);
    ASSERT_EQ(moduleIds().size(), withSecond.size() + 1);
    for (const std::string& uid : moduleIds())
        if (!withSecond.count(uid)) {
            const wxSize size = canvas->GetClientSize();
            EXPECT_NEAR(top()->findChild(uid)->getGeometry(0)->x, 600 - size.GetWidth() / 2.0, 1.0);
        }
    // Delete takes the selection (the pasted module) as one step.
    const std::size_t steps = history()->position();
    // Nothing is selected by hand here: the paste leaves its new module selected, so Delete
    // removes that one and neither of the two added before.
    canvas->menuCommand(PatchbayCanvas::kDelete);
    EXPECT_EQ(moduleIds(), withSecond);
    EXPECT_EQ(history()->position(), steps + 1);
    history()->undo();
    EXPECT_EQ(moduleIds().size(), withSecond.size() + 1);
    (void)before;
}

TEST_F(PatchbayMenusOnDisplay, EditMenuPastesAreShiftedByTenPerPaste) {
    Vorbel* a = add(wxPoint(300, 200));
    ASSERT_TRUE(a);
    const float x0 = a->getGeometry(0)->x, y0 = a->getGeometry(0)->y;
    select({a});
    // Sends the command as an event to the main window, the way its Edit menu does, instead of
    // calling the canvas. A paste by this route is placed relative to the copied module and not at
    // the click point.
    auto send = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    };
    send(VorbelMainWindow::kCopy);
    EXPECT_EQ(canvas->pasteCounter(), 1);
    for (int n = 1; n <= 2; ++n) {
        const std::set<std::string> before = moduleIds();
        send(VorbelMainWindow::kPaste);
        ASSERT_EQ(moduleIds().size(), before.size() + 1) << n;
        for (const std::string& uid : moduleIds())
            if (!before.count(uid)) {
                // The shift is ten times the number of the paste, measured from the original: with
                // x0 = -100 the first lands at -90 and the second at -80.
                EXPECT_NEAR(top()->findChild(uid)->getGeometry(0)->x, x0 + 10.0f * n, 0.01) << n;
                EXPECT_NEAR(top()->findChild(uid)->getGeometry(0)->y, y0 + 10.0f * n, 0.01) << n;
            }
    }
}

TEST_F(PatchbayMenusOnDisplay, RenameAndColourGoToEverySelectedModule) {
    Vorbel* a = add(wxPoint(200, 200));
    Vorbel* b = add(wxPoint(400, 200));
    ASSERT_TRUE(a && b);
    unsigned char offered[4] = {};
    MainWindowDialogs dialogs;
    // Stands in for the name dialog and returns true as if OK was pressed, so the test never waits
    // for a user.
    dialogs.askName = [](wxWindow*, std::string& name) {
        name = "renamed";
        return true;
    };
    // The array carries the proposed colour in and the chosen one out, so the proposal is saved
    // before it is overwritten with green.
    dialogs.chooseColour = [&](wxWindow*, unsigned char rgba[4]) {
        std::copy(rgba, rgba + 4, offered);
        rgba[0] = 0;
        rgba[1] = 255;
        rgba[2] = 0;
        rgba[3] = 255;
    };
    setMainWindowDialogsForTests(dialogs);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Only b gets a colour, though a is selected first, so the proposal must come from b. Its
    // green of 0.5 becomes 127, as 0.5 * 255 = 127.5 is cut to a whole number.
    b->setCustomColour(orange);
    select({a, b});
    canvas->menuCommand(PatchbayCanvas::kRename);
    // The instance renames on its next tick.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Events must be pumped for the rename to happen, and the deadline keeps a rename that never
    // comes from hanging the test. rfind at position 0 tests the start only, so a name with
    // something added at its end passes too.
    while (b->getName().rfind("renamed", 0) != 0 && std::chrono::steady_clock::now() < end)
        pump(20);
    EXPECT_EQ(a->getName().rfind("renamed", 0), 0u) << a->getName();
    EXPECT_EQ(b->getName().rfind("renamed", 0), 0u) << b->getName();

    canvas->menuCommand(PatchbayCanvas::kChangeColour);
    // The first coloured module gives the dialog's colour.
    EXPECT_EQ(std::vector<int>(offered, offered + 4), (std::vector<int>{255, 127, 0, 255}));
    for (Vorbel* module : {a, b}) {
        ASSERT_TRUE(module->hasCustomBodyColour());
        EXPECT_FLOAT_EQ(module->getCustomColour()[1], 1.0f);
    }
    canvas->menuCommand(PatchbayCanvas::kResetColour);
    EXPECT_FALSE(a->hasCustomBodyColour());
}

TEST_F(PatchbayMenusOnDisplay, AlignTopPutsTheBoxesOnOneLine) {
    Vorbel* a = add(wxPoint(200, 150));
    Vorbel* b = add(wxPoint(450, 350));
    ASSERT_TRUE(a && b);
    select({a, b});
    canvas->menuCommand(60023);
    EXPECT_NEAR(a->getGeometry(0)->y, b->getGeometry(0)->y, 0.5);
    // The alignment is a single step, so one undo brings both boxes back. They were placed 200
    // pixels apart in height, well over the 100 asked for here.
    history()->undo();
    EXPECT_GT(std::abs(a->getGeometry(0)->y - b->getGeometry(0)->y), 100.0f);
}

TEST_F(PatchbayMenusOnDisplay, ProcessingModesComeFromTheMainWindowsCommands) {
    Vorbel* a = add(wxPoint(200, 150));
    ASSERT_TRUE(a);
    // The mode commands are tested on a module that reports this capability, so its absence stops
    // the test here.
    ASSERT_TRUE(a->hasCapabilities(8));
    select({a});
    EXPECT_TRUE(canvas->moduleCommand(31902));
    EXPECT_EQ(a->getRequestedMode(), 1);
    EXPECT_TRUE(canvas->moduleCommand(31901));
    EXPECT_EQ(a->getRequestedMode(), 0);
    const bool fades = a->usesFades();
    // This command flips the fade flag instead of setting it, so the result is compared with the
    // value read just before.
    canvas->moduleCommand(31900);
    EXPECT_NE(a->usesFades(), fades);

    // The submenu shows the module's mode and fade flag.
    canvas->moduleCommand(31903);
    wxMenu* menu = canvas->prepareContextMenu();
    ASSERT_EQ(menu, canvas->moduleMenu());
    // The modes exclude each other, so only the last one chosen is ticked. The fade item shows the
    // opposite of the value saved earlier, because it was flipped once.
    const struct {
        int id;
        bool checked;
    } items[] = {{31901, false}, {31902, false}, {31903, true}, {31900, !fades}};
    for (const auto& item : items) {
        // These are the main window's own command ids, so they are looked up as they stand,
        // without PatchbayCanvas::itemId.
        ASSERT_NE(menu->FindItem(item.id), nullptr) << item.id;
        EXPECT_EQ(menu->FindItem(item.id)->IsChecked(), item.checked) << item.id;
    }
    // One learnable parameter per item, from 30000 on.
    if (a->hasCapabilities(4)) {
        ParameterList exported;
        a->getExportedParameters(exported);
        ASSERT_FALSE(exported.empty());
        ASSERT_NE(menu->FindItem(30000), nullptr);
        EXPECT_EQ(std::string(menu->FindItem(30000)->GetItemLabelText().utf8_str()), exported.front()->getName());
        EXPECT_NE(menu->FindItem(30000 + static_cast<int>(exported.size()) - 1), nullptr);
        // With n exported parameters the ids run from 30000 to 30000 + n - 1. For three, 30002
        // must exist and 30003 must not.
        EXPECT_EQ(menu->FindItem(30000 + static_cast<int>(exported.size())), nullptr);
    }
}

TEST_F(PatchbayMenusOnDisplay, HoverTextsAndTheParentButtonReachTheMainWindow) {
    canvas->scene().showInfo("Constant_7");
    // The text is given to the scene and read from the window, which shows that the two are
    // connected. The button stays off because the top group has no parent to go to.
    EXPECT_EQ(window->infoText(), "Constant_7");
    EXPECT_FALSE(window->parentButtonEnabled());
}

TEST_F(PatchbayMenusOnDisplay, GroupingTheSelectionAndEnteringItMoveTheParentButton) {
    Vorbel* a = add(wxPoint(200, 200));
    Vorbel* b = add(wxPoint(400, 200));
    ASSERT_TRUE(a && b);
    // Kept as text because grouping moves the modules out of the top group, and they are looked up
    // by id inside the new one.
    const std::string ua = a->getUID(), ub = b->getUID();
    select({a, b});
    const std::set<std::string> before = moduleIds();
    // The group properties dialog asks first; OK takes what it proposes.
    const int asked = groupSelectionTakingTheProposal();
    EXPECT_EQ(asked, 1);
    const std::set<std::string> after = moduleIds();
    EXPECT_EQ(after.count(ua) + after.count(ub), 0u);
    VorbelGroup* group = nullptr;
    // The modules' own ids have left the top level, so an id not seen before belongs to the new
    // group.
    for (const std::string& uid : after)
        if (!before.count(uid))
            group = dynamic_cast<VorbelGroup*>(top()->findChild(uid));
    ASSERT_NE(group, nullptr);
    EXPECT_NE(group->findChild(ua), nullptr);
    EXPECT_NE(group->findChild(ub), nullptr);

    select({group});
    canvas->menuCommand(PatchbayCanvas::kExpand);
    // Entering a group and leaving it are steps in the history, as the undos at the end rely on.
    // The button follows the group shown: on inside, off at the top.
    EXPECT_EQ(canvas->shownGroup(), group);
    EXPECT_TRUE(window->parentButtonEnabled());
    canvas->unselectAll();
    canvas->menuCommand(PatchbayCanvas::kParentGroup);
    EXPECT_EQ(canvas->shownGroup(), top());
    EXPECT_FALSE(window->parentButtonEnabled());
    // Undone: inside the group again, then the group undone.
    history()->undo();
    EXPECT_TRUE(window->parentButtonEnabled());
    history()->undo();
    // Three undos match three steps, taken back in reverse order: going to the parent, entering
    // the group and making it.
    history()->undo();
    EXPECT_EQ(moduleIds(), before);
}

// Groups of the layout made in code, each following the other as a
// layout file could leave them (only the followed sources are set: the
// sources' own listener lists stay empty).
TEST_F(PatchbayMenusOnDisplay, TheSyncChainEndsOnACycle) {
    std::vector<VorbelGroup*> groups;
    for (int i = 0; i < 3; ++i) {
        auto group = std::make_unique<VorbelGroup>(nullptr);
        group->setUID(makeUID());
        ASSERT_TRUE(group->init(instance, top()->getDSPInfo()));
        // The plain pointer is taken before the move, which hands the group to its parent and
        // leaves the unique_ptr empty.
        groups.push_back(group.get());
        ASSERT_TRUE(top()->addChild(std::move(group)));
    }
    VorbelGroup *a = groups[0], *b = groups[1], *c = groups[2];
    // a follows b, b follows a.
    a->setSyncSource(b);
    b->setSyncSource(a);
    EXPECT_TRUE(PatchbayCanvas::isInSyncChain(b, a->getUID()));
    // The walk goes from a module to the source it follows: a leads to b and b back to a, so a is
    // found in its own chain. Group c follows nothing and its chain ends at once.
    EXPECT_TRUE(PatchbayCanvas::isInSyncChain(a, a->getUID()));
    EXPECT_FALSE(PatchbayCanvas::isInSyncChain(c, a->getUID()));
    // The search for c goes round a and b without meeting it, so the walk has to notice the cycle
    // or it would never return.
    EXPECT_FALSE(PatchbayCanvas::isInSyncChain(a, c->getUID()));
    Vorbel* plain = add(wxPoint(200, 150));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(PatchbayCanvas::isInSyncChain(plain, plain->getUID()));
    // The links are cleared before the groups are removed, so that neither group still refers to
    // one already gone.
    a->setSyncSource(nullptr);
    b->setSyncSource(nullptr);
    for (VorbelGroup* group : groups)
        top()->removeChild(group->getUID(), true, false);
}

TEST_F(PatchbayMenusOnDisplay, MonitorOpensOneWindowPerModuleWhilePlaying) {
    Vorbel* first = add(wxPoint(200, 150));
    Vorbel* second = add(wxPoint(400, 150));
    ASSERT_TRUE(first && second);
    select({first, second});
    DeviceManager& devices = DeviceManager::instance();
    // The playing state is remembered and put back at the end, since the device manager is shared
    // by the whole process.
    const bool wasPlaying = devices.isPlaying(instance, true);
    devices.setPlaying(instance, false);
    canvas->moduleCommand(PatchbayCanvas::kMonitor);
    // While the instance is stopped the command opens nothing. The same command is sent again
    // after playing starts, with the selection unchanged.
    EXPECT_FALSE(first->isMonitoring());
    ASSERT_TRUE(devices.setPlaying(instance, true));
    canvas->moduleCommand(PatchbayCanvas::kMonitor);
    pump(50);
    EXPECT_TRUE(first->isMonitoring());
    EXPECT_TRUE(second->isMonitoring());
    // Asked again: the open ones are skipped, no second window.
    const auto monitors = [this] {
        // Counts the canvas's child windows that are monitors; children of other kinds give a null
        // cast and add nothing.
        int n = 0;
        for (wxWindow* child : canvas->GetChildren())
            n += dynamic_cast<MonitorGUI*>(child) != nullptr;
        return n;
    };
    EXPECT_EQ(monitors(), 2);
    canvas->moduleCommand(PatchbayCanvas::kMonitor);
    EXPECT_EQ(monitors(), 2);
    for (wxWindow* child : canvas->GetChildren())
        if (auto* monitor = dynamic_cast<MonitorGUI*>(child))
            monitor->Destroy();
    pump(50);
    devices.setPlaying(instance, wasPlaying);
}

} // namespace kestro::test::patchbay_menus_test
