/*
 * Builds a mixer's strips, master and meters as wx controls and keeps them in step with the
 * module's parameters. The constructor counts the meter states, sizes the per-output and per-strip
 * tables and then builds the columns, which register their parameter controls through bind(). User
 * input comes in by control id, is mapped to a parameter and passed on to the mixer;
 * refreshFromModule goes the other way, from parameter id to control. Meters don't use this path:
 * onIdle takes the readings from the mixer's meter states and updates the meter groups.
 */
#include "gui/panels/MixerGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Slider.h"
#include "gui/skin/SkinLook.h"
#include "modules/mixers/Mixer.h"
#include "modules/mixers/MixerMeterState.h"

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace mixer_gui {

constexpr std::uint32_t kMaxOutputs = 32;
constexpr double kClipMs = 500.0;

struct Snapshot {
    float maximumLevel = 0.0f;
    float hold = 0.0f;
    float signedPeak = 0.0f;
    std::uint8_t clip = 0;
};

} // namespace mixer_gui
} // namespace

// The cast truncates, so the centre n = 0.5 gives 127.5 and lands on 127; the clamp keeps a value
// outside 0 to 1 on the slider.
int MixerGUI::panPosition(double n) { return static_cast<int>(255.0 * std::clamp(n, 0.0, 1.0)); }

int MixerGUI::volumePosition(double n) { return static_cast<int>(255.0 * (1.0 - std::clamp(n, 0.0, 1.0))); }

MixerGUI::MixerGUI(wxWindow* parent, Mixer& mixer, wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      mixer_(mixer),
      statusFrame_(statusFrame),
      firstId_(firstId),
      strips_(mixer.stripCount()),
      multiGain_(mixer.hasStripOutputs()) {
    // One meter state per output of the module.
    outputs_ = 0;
    // Counts up to the first output without a meter state. The tables must have their final size
    // before addStrip and addMaster run, which index them.
    while (outputs_ < mixer_gui::kMaxOutputs && mixer.meter(outputs_))
        ++outputs_;
    meters_.resize(outputs_);
    names_.assign(strips_, nullptr);
    SkinLook::applySkinWindowBackground(this);

    const int gap = strips_ <= 16 ? 5 : 2;
    const bool master = !multiGain_;
    wxWindow* host = this;
    wxScrolled<wxPanel>* scroller = nullptr;
    // From nine strips on, the columns sit in a horizontal scroller; their command events still
    // reach the handlers bound to this panel because they travel up the parent chain.
    if (strips_ >= 9) {
        scroller = new wxScrolled<wxPanel>(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL, "panel");
        scroller->SetScrollRate(10, 1);
        host = scroller;
    }
    auto* row = new wxFlexGridSizer(1, static_cast<int>(strips_) + (master ? 1 : 0), gap, gap);
    for (std::uint32_t s = 0; s < strips_; ++s)
        row->Add(addStrip(host, s, gap), 1, wxEXPAND);
    if (master)
        row->Add(addMaster(host), 1, wxEXPAND);
    row->AddGrowableRow(0);
    if (scroller) {
        scroller->SetSizer(row);
        scroller->FitInside();
        auto* outer = new wxBoxSizer(wxVERTICAL);
        outer->AddSpacer(5);
        outer->Add(scroller, 1, wxEXPAND);
        SetSizer(outer);
        const wxSize grid = row->GetMinSize();
        SetMinSize(wxSize(grid.x, grid.y + 25));
    } else {
        SetSizerAndFit(row);
    }
    Bind(wxEVT_COMMAND_SLIDER_UPDATED, &MixerGUI::onSlider, this);
    Bind(wxEVT_SLIDER, &MixerGUI::onSlider, this);
    Bind(wxEVT_CHECKBOX, &MixerGUI::onCheckBox, this);
}

MixerGUI::~MixerGUI() = default;

// A parameter the mixer doesn't have counts as 0, which puts a pan slider at 0, a volume slider at
// 255 and leaves a box unticked.
double MixerGUI::normalised(std::int32_t parameterId) const {
    Parameter* p = mixer_.getParameter(parameterId);
    return p ? p->valueToNormalized() : 0.0;
}

// Both maps must be filled together, since onSlider goes from control to parameter and back to the
// control's Bound. A parameter has one entry, so binding it to a second control would replace the
// first.
void MixerGUI::bind(int controlId, std::int32_t parameterId, Kind kind, wxWindow* control, bool inverted) {
    parameterOfControl_[controlId] = parameterId;
    controlOfParameter_[parameterId] = Bound{controlId, kind, control, inverted};
}

// Ids are laid out in blocks of n: pan, mute, solo, volume, then the master's single id, then the
// names. With firstId 100 and 4 strips, strip 1 has pan 101, mute 105, solo 109, volume 113 and
// name 118, with the master at 116. A multi gain leaves the pan, solo and master ids unused.
wxWindow* MixerGUI::addStrip(wxWindow* parent, std::uint32_t strip, int gap) {
    const int i = static_cast<int>(strip);
    const int n = static_cast<int>(strips_);
    auto* column = new wxPanel(parent, wxID_ANY);
    auto* grid = new wxFlexGridSizer(multiGain_ ? 2 : 1, gap, gap);
    grid->AddGrowableCol(0);
    const bool pan = !multiGain_;
    const bool solo = !multiGain_;
    if (pan) {
        grid->Add(new wxStaticText(column, wxID_ANY, _("Pan"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL),
                  0, wxEXPAND);
        auto* slider = new Slider(column, firstId_ + i, panPosition(normalised(mixer_.panId(strip))), 255,
                                  wxSize(30, -1), wxSL_HORIZONTAL);
        slider->listener = this;
        bind(firstId_ + i, mixer_.panId(strip), kSlider, slider, false);
        grid->Add(slider, 0, wxEXPAND);
    }
    auto* mute = new CheckBox(column, firstId_ + n + i, _("Mute"));
    mute->listener = this;
    mute->SetValue(normalised(mixer_.muteId(strip)) >= 0.5);
    bind(firstId_ + n + i, mixer_.muteId(strip), kCheckBox, mute, false);
    grid->Add(mute);
    if (solo) {
        auto* box = new CheckBox(column, firstId_ + 2 * n + i, _("Solo"));
        box->listener = this;
        box->SetValue(normalised(mixer_.soloId(strip)) >= 0.5);
        bind(firstId_ + 2 * n + i, mixer_.soloId(strip), kCheckBox, box, false);
        grid->Add(box);
    }
    const int nameId = firstId_ + 4 * n + 1 + i;
    names_[strip] = new ChangeableStaticText(column, nameId, wxString::FromUTF8(mixer_.getStripName(i)), this);
    names_[strip]->SetWindowStyleFlag(wxALIGN_CENTRE_HORIZONTAL);
    grid->Add(names_[strip], 0, wxEXPAND);
    auto* volume = new Slider(column, firstId_ + 3 * n + i, volumePosition(normalised(mixer_.volumeId(strip))), 255,
                              wxSize(-1, 120), wxSL_VERTICAL);
    volume->listener = this;
    bind(firstId_ + 3 * n + i, mixer_.volumeId(strip), kSlider, volume, true);
    grid->Add(volume, 1, wxEXPAND);
    if (multiGain_) {
        grid->Add(addMeterGroup(column, strip), 0, wxEXPAND);
        grid->AddGrowableRow(1);  // the volume slider's and the meter's
    } else {
        // Rows 0 to 5 are the Pan label, pan slider, Mute, Solo, name and volume slider, so row 5
        // takes the spare height.
        grid->AddGrowableRow(pan && solo ? 5 : 2);
    }
    column->SetSizer(grid);
    return column;
}

wxWindow* MixerGUI::addMaster(wxWindow* parent) {
    auto* section = new wxPanel(parent, wxID_ANY);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(new wxStaticText(section, wxID_ANY, _("Master Section")), 0, wxALIGN_CENTRE_HORIZONTAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const int id = firstId_ + 4 * static_cast<int>(strips_);
    auto* slider = new Slider(section, id, volumePosition(normalised(mixer_.masterId())), 255, wxSize(-1, 120),
                              wxSL_VERTICAL);
    slider->listener = this;
    bind(id, mixer_.masterId(), kSlider, slider, true);
    row->Add(slider, 0, wxEXPAND);
    // The left margin shrinks by 5 per output: 20, 15, 10, 5, then 0 from the fifth output on.
    if (!mixer_.hasStripOutputs())
        for (std::uint32_t k = 0; k < outputs_; ++k)
            row->Add(addMeterGroup(section, k), 0, wxEXPAND | wxLEFT, std::max(0, 20 - 5 * static_cast<int>(k)));
    box->Add(row, 1, wxEXPAND);
    section->SetSizer(box);
    return section;
}

// The paint handlers look the group up by output number at each paint, so they show the state
// onIdle last stored. wxAutoBufferedPaintDC needs the paint background style set on both windows.
wxSizer* MixerGUI::addMeterGroup(wxWindow* parent, std::uint32_t output) {
    MeterGroup& group = meters_[output];
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    group.readout = new wxStaticText(parent, wxID_ANY, "-oo", wxDefaultPosition, wxSize(40, -1));
    sizer->Add(group.readout, 0, wxALIGN_CENTRE_HORIZONTAL);
    group.clip = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(12, 12));
    group.clip->SetBackgroundStyle(wxBG_STYLE_PAINT);
    group.clip->Bind(wxEVT_PAINT, [this, output](wxPaintEvent&) {
        wxWindow* w = meters_[output].clip;
        wxAutoBufferedPaintDC dc(w);
        dc.SetBackground(wxBrush(meters_[output].clipMs > 0.0 ? wxColour(255, 0, 0) : wxColour(70, 0, 0)));
        dc.Clear();
    });
    sizer->Add(group.clip, 0, wxALIGN_CENTRE_HORIZONTAL | wxTOP | wxBOTTOM, 2);
    group.meter = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(12, 100));
    group.meter->SetBackgroundStyle(wxBG_STYLE_PAINT);
    group.meter->Bind(wxEVT_PAINT, [this, output](wxPaintEvent&) {
        const MeterGroup& g = meters_[output];
        wxAutoBufferedPaintDC dc(g.meter);
        dc.SetBackground(wxBrush(wxColour(20, 20, 20)));
        dc.Clear();
        const wxSize size = g.meter->GetClientSize();
        // Level in dB over a 60 dB scale.
        auto height = [&](float v) {
            // Written as a negated test so that NaN also counts as silence; it keeps zero away
            // from the logarithm too.
            if (!(v > 1e-6f))
                return 0;
            // On a meter 100 pixels high, v = 0.5 is about -6.02 dB, so (-6.02 + 60) / 60 * 100
            // gives 89 pixels. A level at -60 dB or below gives 0, and one above full scale fills
            // the meter.
            const double db = std::clamp(20.0 * std::log10(static_cast<double>(v)), -60.0, 0.0);
            return static_cast<int>((db + 60.0) / 60.0 * size.y);
        };
        const int lit = height(g.level);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(60, 220, 60)));
        dc.DrawRectangle(0, size.y - lit, size.x, lit);
        const int hold = height(g.hold);
        if (hold > 0) {
            dc.SetPen(wxPen(wxColour(250, 220, 60)));
            dc.DrawLine(0, size.y - hold, size.x, size.y - hold);
        }
    });
    sizer->Add(group.meter, 1, wxALIGN_CENTRE_HORIZONTAL);
    return sizer;
}

void MixerGUI::refreshFromModule(const std::set<int>& changedIds) {
    // changedIds is sorted, so when several sliders change, the status line shows the one with the
    // highest parameter id.
    Parameter* lastSlider = nullptr;
    for (int id : changedIds) {
        auto it = controlOfParameter_.find(id);
        if (it == controlOfParameter_.end())
            continue;
        const Bound& b = it->second;
        if (b.kind == kSlider) {
            const double n = normalised(id);
            // SetValue sends no slider event, so showing a module change doesn't write it back
            // through onSlider.
            static_cast<wxSlider*>(b.control)->SetValue(b.inverted ? volumePosition(n) : panPosition(n));
            lastSlider = mixer_.getParameter(id);
        } else {
            bool on = false;
            if (Parameter* p = mixer_.getParameter(id))
                p->getValue(on);
            static_cast<wxCheckBox*>(b.control)->SetValue(on);
        }
    }
    if (lastSlider && statusFrame_) {
        std::string text;
        mixer_.getValueText(lastSlider, text);
        statusFrame_->SetStatusText(wxString::FromUTF8(lastSlider->getName() + ": " + text), 0);
    }
}

// Answers MIXERGUI_StripNames_Refresh_All, or the same with a strip number counted from 0 in place
// of All, so MIXERGUI_StripNames_Refresh_3 reloads the fourth label. Returns false for other
// commands and for a strip out of range.
bool MixerGUI::executeCommand(const std::string& command, const std::string&) {
    const std::string prefix = "MIXERGUI_";
    const std::string refresh = "StripNames_Refresh_";
    if (command.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = command.substr(prefix.size());
    if (rest == refresh + "All") {
        for (std::uint32_t s = 0; s < strips_; ++s)
            names_[s]->SetLabel(wxString::FromUTF8(mixer_.getStripName(static_cast<std::int32_t>(s))));
        return true;
    }
    if (rest.compare(0, refresh.size(), refresh) != 0)
        return false;
    const std::string digits = rest.substr(refresh.size());
    // Nine digits give at most 999999999, which fits an unsigned long, so std::stoul can't throw
    // here.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long strip = std::stoul(digits);
    if (strip >= strips_)
        return false;
    names_[strip]->SetLabel(wxString::FromUTF8(mixer_.getStripName(static_cast<std::int32_t>(strip))));
    return true;
}

Parameter* MixerGUI::getParameter(int controlId) {
    auto it = parameterOfControl_.find(controlId);
    return it == parameterOfControl_.end() ? nullptr : mixer_.getParameter(it->second);
}

void MixerGUI::labelChanged(int controlId, const std::string& text) {
    const int strip = controlId - (firstId_ + 4 * static_cast<int>(strips_) + 1);
    if (strip >= 0 && strip < static_cast<int>(strips_))
        mixer_.setStripName(strip, text);
}

void MixerGUI::onSlider(wxCommandEvent& event) {
    auto it = controlOfParameter_.end();
    auto bound = parameterOfControl_.find(event.GetId());
    if (bound != parameterOfControl_.end())
        it = controlOfParameter_.find(bound->second);
    if (it == controlOfParameter_.end() || it->second.kind != kSlider) {
        event.Skip();
        return;
    }
    // Reverses volumePosition for inverted sliders: position 51 is 0.2, which goes on to the
    // module as 0.8.
    const double q = static_cast<wxSlider*>(it->second.control)->GetValue() / 255.0;
    controlChanged(&mixer_, mixer_.getParameter(it->first), statusFrame_, it->second.inverted ? 1.0 - q : q);
}

void MixerGUI::onCheckBox(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    if (!p) {
        event.Skip();
        return;
    }
    p->setValue(event.IsChecked());
    applyParameter(&mixer_, p);
}

// Takes the readings first, then updates the controls. A taken reading has its level, clip and
// fresh flag cleared, so the next tick sees what came in after it; hold is left as it is. If no
// output is fresh the method leaves early, and the meters and clip timers stay as they are.
void MixerGUI::onIdle(double elapsedMs) {
    std::array<mixer_gui::Snapshot, mixer_gui::kMaxOutputs> snap{};
    bool any = false;
    for (std::uint32_t k = 0; k < outputs_; ++k) {
        MixerMeterState* state = mixer_.meter(k);
        if (!state || state->fresh == 0)
            continue;
        any = true;
        snap[k] = {state->maximumLevel, state->hold, state->signedPeak, state->clip};
        state->maximumLevel = 0.0f;
        state->clip = 0;
        state->fresh = 0;
    }
    if (!any)
        return;
    for (std::uint32_t k = 0; k < outputs_; ++k) {
        MeterGroup& g = meters_[k];
        if (!g.meter)
            continue;
        // A new clip restarts the full 500 ms. With ticks of 200 ms the time then goes 500, 300,
        // 100, 0, and the light is repainted on the clip and when the time runs out, not in
        // between.
        if (snap[k].clip != 0) {
            g.clipMs = mixer_gui::kClipMs;
            g.clip->Refresh();
        } else if (g.clipMs > 0.0) {
            g.clipMs -= elapsedMs;
            if (g.clipMs <= 0.0) {
                g.clipMs = 0.0;
                g.clip->Refresh();
            }
        }
        if (snap[k].maximumLevel != g.level) {
            g.level = snap[k].maximumLevel;
            g.hold = snap[k].hold;
            g.meter->Refresh();
        }
        g.readoutHold = snap[k].hold;
        g.readout->SetLabel(readout(k));
    }
}

// A hold of 0.5 reads -6.0 and one of 2.0 reads +6.0. The silence limit is the same as the
// meter's.
std::string MixerGUI::readout(std::uint32_t output) const {
    if (output >= outputs_ || !(meters_[output].readoutHold > 1e-6f))
        return "-oo";
    char text[32];
    std::snprintf(text, sizeof text, "%+3.1f", 20.0 * std::log10(static_cast<double>(meters_[output].readoutHold)));
    return text;
}

bool MixerGUI::clipLit(std::uint32_t output) const { return output < outputs_ && meters_[output].clipMs > 0.0; }

float MixerGUI::meterLevel(std::uint32_t output) const { return output < outputs_ ? meters_[output].level : 0.0f; }

} // namespace kestro
