/*
 * Polls the module's spectra into a canvas while the panel is on screen, and handles freezing and
 * the choice of pens. onIdle gathers time and calls copySpectra, which first lets followBinCount
 * swap the canvas if the bin count has changed, then copies and repaints. paused_ stops this
 * polling and also tells the canvas that a drag may start. bins_ is the bin count canvas_ was made
 * for, so the two must change together.
 */
#include "gui/panels/SpectralDisplayGraphGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/panels/SpectralCanvases.h"
#include "gui/panels/SpectralGraphGUI.h"
#include "gui/skin/SkinLook.h"
#include "modules/spectral/SpectralUsingGraph.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>

namespace kestro {

namespace {
namespace display_graph_gui {

// Each channel has a block of 16 ids of which four are used: grey for channel 2 is 256 + 32 + 2 =
// 290. colourMenu repeats the 256 as a literal, so change both together.
constexpr int kMenuBase = 256;
constexpr const char* kColours[] = {"White", "Black", "Grey", "Red"};

// The order must match kColours, since k is the position in the menu.
const wxPen& penOfColour(int k) {
    switch (k) {
    case 0: return *wxWHITE_PEN;
    case 1: return *wxBLACK_PEN;
    case 2: return *wxGREY_PEN;
    default: return *wxRED_PEN;
    }
}

} // namespace display_graph_gui
} // namespace

SpectralDisplayGraphGUI::SpectralDisplayGraphGUI(wxWindow* parent, SpectralUsingGraph& module, wxFrame* statusFrame,
                                                 int firstId, KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(500, 400), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      firstId_(firstId),
      bins_(module.binCount()) {
    using namespace display_graph_gui;
    SkinLook::applySkinWindowBackground(this);
    const std::int32_t channels = module_.curveCount();
    if (toolBar) {
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            auto* menu = new wxMenu;
            for (int k = 0; k < 4; ++k) {
                menu->AppendCheckItem(kMenuBase + 16 * ch + k, wxGetTranslation(kColours[k]));
                // Ticks the colour the canvas gives this channel by default.
                menu->Check(kMenuBase + 16 * ch + k, k == std::min(ch, 3));
            }
            menu->Bind(wxEVT_MENU, &SpectralDisplayGraphGUI::onColourMenu, this);
            toolBar->addTool(new KPullUpButton(toolBar, kMenuBase + 16 * ch,
                                               wxString::Format(_("Chan %d colour"), static_cast<int>(ch)), menu));
        }
        // With several channels there is no Freeze button.
        if (channels == 1) {
            toolBar->addTool(new KButton(toolBar, firstId_, _("Freeze"), true));
            toolBar->Bind(wxEVT_COMMAND_MENU_SELECTED, &SpectralDisplayGraphGUI::onFreeze, this, firstId_);
        }
    }
    canvas_ = new DisplayGraphCanvas(this, module_, [this] { return paused_; });
    canvas_->setStatusTarget(statusFrame);
    // Starts from the parameter values, so the canvas has something to show before the first idle
    // copy.
    for (std::int32_t ch = 0; ch < channels; ++ch)
        for (std::int32_t j = 0; j < bins_; ++j)
            if (Parameter* p = module_.getParameter(ch * bins_ + j))
                canvas_->setDisplayValue(ch * bins_ + j, static_cast<float>(p->valueToNormalized()));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(canvas_, 1, wxEXPAND | wxLEFT, 5);
    SetSizerAndFit(row);
    SetMinSize(GetSize());
}

// The button shares its id with the first item of its menu. The search starts at the panel's
// parent, so the tool bar must be below that window; otherwise the result is null.
wxMenu* SpectralDisplayGraphGUI::colourMenu(std::int32_t channel) {
    auto* button = dynamic_cast<KPullUpButton*>(wxWindow::FindWindowById(256 + 16 * channel, GetParent()));
    return button ? button->menu : nullptr;
}

void SpectralDisplayGraphGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (passChangedParameters(module_, changedIds,
                              [this](std::int32_t id, float value) { canvas_->setDisplayValue(id, value); }))
        canvas_->Refresh(false);
}

// The canvas's columns, axis and stores are made for one bin count: after
// a change of FFT size it would show the new bins at the old frequencies
// and keep the old bins beyond the new count for good.
void SpectralDisplayGraphGUI::followBinCount() {
    // A module without a context has no bins to show: the old canvas stays.
    if (module_.binCount() == bins_ || module_.binCount() <= 0)
        return;
    DisplayGraphCanvas* old = canvas_;
    canvas_ = new DisplayGraphCanvas(this, module_, [this] { return paused_; });
    canvas_->setStatusTarget(statusFrame_);
    // The pens live in the canvas, so they must be carried over before the old one is destroyed.
    for (std::int32_t ch = 0; ch < module_.curveCount(); ++ch)
        canvas_->setPen(ch, old->pen(ch));
    // The sizer must let go of the old canvas before Destroy. The new stores are all zero until
    // copySpectra, the caller, fills them.
    GetSizer()->Replace(old, canvas_);
    old->Destroy();
    bins_ = module_.binCount();
    Layout();
}

void SpectralDisplayGraphGUI::copySpectra() {
    followBinCount();
    // The canvas index steps by bins_, the module index by its own count. They differ here only if
    // the module has no bins, and then the minimum leaves nothing to copy.
    for (std::int32_t ch = 0; ch < module_.curveCount(); ++ch)
        for (std::int32_t j = 0; j < std::min(bins_, module_.binCount()); ++j)
            canvas_->setDisplayValue(ch * bins_ + j, module_.getBinValue(ch * module_.binCount() + j));
    canvas_->Refresh(false);
}

void SpectralDisplayGraphGUI::onIdle(double elapsedMs) {
    if (!IsShownOnScreen() || paused_)
        return;
    // Hidden or paused time is not counted. With ticks of 25 ms the copy comes on the fourth, as
    // 75 itself is not enough.
    idle_ += elapsedMs;
    if (idle_ <= 75.0)
        return;
    idle_ = 0.0;
    copySpectra();
    // A postponed freeze takes effect here, after a copy, so the canvas holds that spectrum. The
    // curves are not cleared in this case.
    if (pending_) {
        module_.setFrozen(!paused_);
        paused_ = !paused_;
        pending_ = false;
    } else {
        module_.clearCurves();
    }
}

void SpectralDisplayGraphGUI::onFreeze(wxCommandEvent&) {
    // While the panel is running, a press on a cleared module only sets pending_; onIdle does the
    // switch after its next copy.
    if (module_.isCleared()) {
        pending_ = true;
        return;
    }
    module_.setFrozen(!paused_);
    // 76 is over the 75 ms limit, so a visible, running panel copies at once. This must come
    // before paused_ flips, because onIdle returns early when paused.
    onIdle(76.0);
    paused_ = !paused_;
}

void SpectralDisplayGraphGUI::onColourMenu(wxCommandEvent& event) {
    // Undoes the id scheme: 290 - 256 = 34 gives channel 2 and colour 2. Remainders 4 to 15 are
    // unused ids and are rejected below.
    const int id = event.GetId() - display_graph_gui::kMenuBase;
    const int ch = id / 16;
    const int k = id % 16;
    auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject());
    if (id < 0 || k > 3 || ch >= module_.curveCount() || !menu || !menu->FindItem(event.GetId()))
        return;
    // A click toggles a check item, so picking the current colour would untick it; setting all
    // four keeps exactly one ticked.
    for (int i = 0; i < 4; ++i)
        menu->Check(display_graph_gui::kMenuBase + 16 * ch + i, i == k);
    canvas_->setPen(ch, display_graph_gui::penOfColour(k));
    canvas_->Refresh(false);
}

} // namespace kestro
