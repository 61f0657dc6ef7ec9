// Skinned buttons with real clicks (xdotool): one event per click with the
// modifiers, nothing for a release outside, press notification, toggles,
// disabled buttons, and the pixels of both states from the X server.

#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToggleButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/skin/SkinLook.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <vector>

namespace kestro::test {
namespace kbutton_test {

using namespace gui_support;

// Drives buttons on a panel with the X pointer and compares what the frame receives with what the
// buttons report of themselves. A button's command event climbs from the button through its
// parents to the frame, where the fixture's handler turns it into a Click. Tests create and place
// their controls first, then call show(), then click and read clicks and visualStateNow(). Two
// tests look at pixels instead, one of them on a button that is never shown.
struct Click {
    int id;
    int value;
    long modifiers;
};

class KButtonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new TestFrame("buttons");
        // Bound without an id, so it records the menu command of every control below the frame;
        // tests tell them apart by Click::id.
        frame->Bind(wxEVT_COMMAND_MENU_SELECTED, [this](wxCommandEvent& e) {
            clicks.push_back({e.GetId(), e.GetInt(), e.GetExtraLong()});
        });
        panel = new wxPanel(frame);
    }
    void TearDown() override {
        // Takes the panel and its buttons along. The pump lets the deferred deletion happen while
        // the fixture, which the handler points to, still exists.
        frame->Destroy();
        pump(50);
    }
    void show() { frame->showNow(); }

    TestFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<Click> clicks;
};

TEST_F(KButtonFixture, ClicksCarryTheModifiers) {
    auto* button = new KButton(panel, 301, "Press me");
    button->Move(20, 20);
    show();
    const struct {
        const char* keys;
        // The modifiers are bits that add up: shift is 4 and ctrl is 2, so both together arrive as
        // 6.
        long modifiers;
    } cases[] = {{"", 0}, {"shift", 4}, {"ctrl", 2}, {"ctrl+shift", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        clicks.clear();
        clickCentre(button, c.keys);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].id, 301);
        EXPECT_EQ(clicks[0].value, 0);
        EXPECT_EQ(clicks[0].modifiers, c.modifiers);
        EXPECT_EQ(button->visualStateNow(), KButton::kUp);
        EXPECT_FALSE(button->isToggled());
    }
}

TEST_F(KButtonFixture, PressDragOutAndReleaseSendsNothing) {
    auto* button = new KButton(panel, 302, "Drag");
    button->Move(20, 20);
    show();
    moveTo(button, 5, 5);
    xdo("mousedown 1");
    pump(100);
    EXPECT_TRUE(button->isPressed());
    EXPECT_EQ(button->visualStateNow(), KButton::kDown);
    // Far outside the button while it is held. The button must still notice the release out there,
    // or it would stay drawn as pressed.
    moveTo(button, 300, 200);
    xdo("mouseup 1");
    pump(150);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(button->visualStateNow(), KButton::kUp);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(KButtonFixture, NotifyOnPressSendsOneThenZero) {
    auto* button = new KButton(panel, 303, "Notify");
    button->notifyOnPress = true;
    button->Move(20, 20);
    show();
    clickCentre(button);
    ASSERT_EQ(clicks.size(), 2u);
    // The press sends 1 and the release 0. Without notifyOnPress a click sends a single event,
    // with value 0.
    EXPECT_EQ(clicks[0].value, 1);
    EXPECT_EQ(clicks[1].value, 0);
}

TEST_F(KButtonFixture, ToggleAlternatesAndDisabledButtonsIgnoreClicks) {
    auto* toggle = new KToggleButton(panel, 304, "MIDI Learn", "Learning");
    toggle->Move(20, 20);
    auto* disabled = new KButton(panel, 305, "Off");
    disabled->Move(20, 80);
    disabled->Enable(false);
    show();
    clickCentre(toggle);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_TRUE(toggle->isToggled());
    EXPECT_EQ(toggle->visualStateNow(), KButton::kDown);
    // The label stays the first text even while the button is toggled down; the second text does
    // not replace it here.
    EXPECT_EQ(toggle->GetLabel(), "MIDI Learn");
    clickCentre(toggle);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(toggle->isToggled());
    EXPECT_EQ(toggle->visualStateNow(), KButton::kUp);

    clickCentre(disabled);
    // Still the two events of the toggle's clicks; the disabled button added none.
    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_EQ(disabled->visualStateNow(), KButton::kDisabled);
}

TEST_F(KButtonFixture, DisabledFromItsOwnHandlerShowsStateThree) {
    auto* button = new KButton(panel, 306, "Once");
    button->Move(20, 20);
    // Handlers bound later run first, so this one disables the button before the fixture's
    // recorder sees the event. Skip() passes it on; without it clicks would stay empty.
    frame->Bind(wxEVT_COMMAND_MENU_SELECTED, [button](wxCommandEvent& e) {
        button->Enable(false);
        e.Skip();
    }, 306);
    show();
    clickCentre(button);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(button->visualStateNow(), KButton::kDisabled);
}

// The inside of a blank button is exactly the skin's fill; the corner is
// the skin's frame image.
TEST_F(KButtonFixture, FillsExactlyTheSkinColours) {
    // Spaces only, so that no glyph covers the centre pixel read below.
    auto* button = new KButton(panel, 307, "        ");
    button->Move(30, 30);
    show();
    const wxColour up = SkinLook::toWxColour(Skin::kButtonColourUp);
    const wxColour down = SkinLook::toWxColour(Skin::kButtonColourDown);
    // With equal colours the two centre checks could not tell the states apart.
    ASSERT_NE(up, down);
    const wxSize size = button->GetClientSize();
    wxImage shot = grabWindow(button);
    ASSERT_TRUE(shot.IsOk());
    const int cx = size.x / 2, cy = size.y / 2;
    EXPECT_EQ(wxColour(shot.GetRed(cx, cy), shot.GetGreen(cx, cy), shot.GetBlue(cx, cy)), up);
    EXPECT_EQ(wxColour(shot.GetRed(0, 0), shot.GetGreen(0, 0), shot.GetBlue(0, 0)), wxColour(70, 70, 76));

    moveTo(button, cx, cy);
    xdo("mousedown 1");
    pump(150);
    shot = grabWindow(button);
    // Released before the assertion on the image, since a failing ASSERT returns at once and would
    // leave the mouse button held for the tests that follow.
    xdo("mouseup 1");
    pump(100);
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(wxColour(shot.GetRed(cx, cy), shot.GetGreen(cx, cy), shot.GetBlue(cx, cy)), down);
}

// A frame image too small for the pieces, or none at all: the pieces that
// would come from outside it are not copied, the fill stays.
TEST_F(KButtonFixture, SmallOrMissingFrameImagesLeaveTheFill) {
    TempFolder folder;
    wxImage tiny(3, 3);
    // Pure red, so a pixel wrongly copied from this image stands out against the fill.
    tiny.SetRGB(wxRect(0, 0, 3, 3), 255, 0, 0);
    const std::string tinyPath = folder / "tiny.png";
    ASSERT_TRUE(tiny.SaveFile(tinyPath, wxBITMAP_TYPE_PNG));
    Skin& skin = Skin::instance();
    // The skin is one shared instance, so its paths are put back after the loop. Keep to EXPECT
    // inside the loop: a failing ASSERT would return before the restore.
    const std::string savedUp = skin.buttonUpImagePath, savedDown = skin.buttonDownImagePath;
    const wxColour up = SkinLook::toWxColour(Skin::kButtonColourUp);
    for (const std::string& path : {tinyPath, folder / "missing.png"}) {
        SCOPED_TRACE(path);
        skin.buttonUpImagePath = path;
        skin.buttonDownImagePath = path;
        auto* button = new KButton(panel, 310, "   ");
        // Takes the button's own drawing of the up state, so the frame need not be shown.
        const wxImage image = button->image(false).ConvertToImage();
        // Two opposite corners and the middle of the top edge, places where pieces of the frame
        // image would go.
        for (const wxPoint p : {wxPoint(0, 0), wxPoint(image.GetWidth() - 1, image.GetHeight() - 1),
                                wxPoint(image.GetWidth() / 2, 0)})
            EXPECT_EQ(wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y)), up);
        button->Destroy();
    }
    skin.buttonUpImagePath = savedUp;
    skin.buttonDownImagePath = savedDown;
}

TEST_F(KButtonFixture, ToolBarFitsItsTools) {
    auto* bar = new KToolBar(panel, wxID_ANY, wxPoint(0, 0), wxSize(20, 24), true);
    auto* button = new KButton(bar, 308, "Tool");
    EXPECT_EQ(bar->addTool(button), button);
    const wxSize buttonSize = button->GetSize();
    // The bar gives up its initial 20 by 24 and takes the tool's size plus 4 pixels each way: a 60
    // by 22 button would make it 64 by 26.
    EXPECT_EQ(bar->GetClientSize(), wxSize(buttonSize.x + 4, buttonSize.y + 4));
    EXPECT_EQ(bar->GetBackgroundColour(), SkinLook::toWxColour(Skin::kBarColour));
    show();
    clickCentre(button);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].id, 308);
}

// A pull-up button's menu opens below it; Escape closes it, no event.
TEST_F(KButtonFixture, PullUpButtonOpensItsMenu) {
    auto* menu = new wxMenu;
    menu->Append(401, "First");
    auto* button = new KPullUpButton(panel, 309, "Presets", menu);
    button->Move(20, 20);
    show();
    bool opened = false;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        opened = true;
        e.Skip();
    });
    // Must exist before the click: a popup menu runs its own event loop, so the lines after the
    // click wait until something closes the menu.
    const MenuDismisser dismiss(frame);
    clickCentre(button);
    pump(200);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(clicks.empty());
    // Closing the menu must also let the button spring back up.
    EXPECT_EQ(button->visualStateNow(), KButton::kUp);
}

} // namespace kbutton_test
} // namespace kestro::test
