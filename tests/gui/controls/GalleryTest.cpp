// Every control of the editor in one window, saved as a screenshot beside
// the test program (gallery.png) for a look by eye, with its geometry
// checked on the display.

#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KKnob.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToggleButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>

namespace kestro::test {
namespace gallery_test {

using namespace gui_support;

TEST(Gallery, ShowsEveryControl) {
    auto* frame = new TestFrame("Vorbel controls", wxSize(640, 420));
    auto* panel = new wxPanel(frame);
    SkinLook::applySkinWindowBackground(panel);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* bar = new KToolBar(panel, wxID_ANY, wxDefaultPosition, wxSize(20, 24), true);
    bar->addTool(new KButton(bar, 200, "Random"));
    bar->addTool(new KButton(bar, 203, "Mutate"));
    bar->addTool(new KToggleButton(bar, 213, "MIDI Learn", "Learning"));
    auto* menu = new wxMenu;
    menu->Append(205, "Rename");
    auto* presets = new KPullUpButton(bar, wxID_ANY, wxSize(80, 22), "Presets");
    presets->menu = menu;
    presets->setLabel("Presets"); // renders the arrow
    bar->addTool(presets);
    column->Add(bar, 0, wxEXPAND | wxALL, 4);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* down = new KToggleButton(panel, 214, "Off", "On");
    down->setToggled(true);
    row->Add(down, 0, wxALL, 6);
    auto* disabled = new KButton(panel, 215, "Disabled");
    disabled->Enable(false);
    row->Add(disabled, 0, wxALL, 6);
    row->Add(new KKnob(panel, 216, 0, wxSize(48, 48)), 0, wxALL, 6);
    row->Add(new KKnob(panel, 217, 128, wxSize(48, 48)), 0, wxALL, 6);
    row->Add(new KKnob(panel, 218, 255, wxSize(48, 48)), 0, wxALL, 6);
    column->Add(row);

    column->Add(new Slider(panel, 219, 180, 255, wxSize(300, -1), wxSL_HORIZONTAL), 0, wxALL, 6);
    auto* fields = new wxBoxSizer(wxHORIZONTAL);
    fields->Add(new StaticText(panel, wxID_ANY, "Frequency"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    fields->Add(new TextBox(panel, 220, "440.0", wxSize(100, -1), wxTE_PROCESS_ENTER), 0, wxALL, 6);
    const wxString items[] = {"Sine", "Saw", "Square"};
    auto* choice = new Choice(panel, 221, wxDefaultSize, 3, items);
    choice->SetSelection(1);
    fields->Add(choice, 0, wxALL, 6);
    auto* cached = new CachedChoice(panel, 222, wxDefaultSize, 3, items);
    cached->cacheKey = "gallery";
    cached->SetSelection(0);
    fields->Add(cached, 0, wxALL, 6);
    auto* check = new CheckBox(panel, 223, "Bypass");
    check->SetValue(true);
    fields->Add(check, 0, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    column->Add(fields);
    panel->SetSizer(column);
    frame->showNow();
    frame->Layout();
    pump(300);

    // Every control lies inside the frame on the 1600 x 1000 display.
    const wxRect screen(0, 0, 1600, 1000);
    const wxRect frameRect = frame->GetScreenRect();
    EXPECT_TRUE(screen.Contains(frameRect));
    for (wxWindow* child : panel->GetChildren()) {
        const wxRect r = child->GetScreenRect();
        EXPECT_TRUE(frameRect.Contains(r)) << child->GetName().utf8_str().data();
        EXPECT_GT(r.width, 0);
    }
    const wxImage shot = grab(frameRect);
    ASSERT_TRUE(shot.IsOk());
    shot.SaveFile(wxString::FromUTF8(vorbel::test::besideTestProgram("gallery.png")), wxBITMAP_TYPE_PNG);
    frame->Destroy();
    pump(50);
}

} // namespace gallery_test
} // namespace kestro::test
