/*
 * Shows a module's audio and MIDI ports live by polling records instead of waiting for calls. The
 * constructor builds one column of controls per port, switches metering on and registers for idle
 * ticks and group events. OnIdle then reads the record of port k into column k and redraws only
 * what changed. Stored UIDs decide whether the module and its parent group may still be touched.
 * Once the module goes, closeForModule shuts the window and moduleGone_ keeps later ticks and
 * events away from it.
 */
#include "gui/windows/MonitorGUI.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/ChannelInfo.h"
#include "engine/module/Vorbel.h"
#include "gui/controls/KButton.h"
#include "gui/controls/LED2.h"
#include "gui/controls/PeakMeter.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/FrameGeometry.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace kestro {

namespace monitor_gui {

constexpr double kClipFlashMs = 500.0;
constexpr double kChannelFlashMs = 500.0;

std::string imagePath(const char* name) {
    std::string path = name;
    getImagePath(name, path);
    return path;
}

// The records keep what the engine metered when the module was last
// monitored, maybe long ago: that block's clip, level, held peak and value
// would show as news, and stay shown while the module is not processed. A
// new window starts them from zero; nothing else writes them (a Level
// Meter's panel has records of its own).
void clearRecords(Vorbel& module) {
    for (std::uint32_t k = 0; PortMeter* in = module.getSampleInMeter(k); ++k)
        *in = {};
    for (std::uint32_t k = 0; PortMeter* out = module.getSampleOutMeter(k); ++k)
        *out = {};
    // Taking into a buffer nobody reads empties the mailbox, so old MIDI activity lights nothing
    // on the first tick. The buffer has one byte per MIDI channel.
    std::uint8_t flags[16];
    for (std::uint32_t k = 0; ValueMailbox* in = module.getMIDIInActivity(k); ++k)
        in->take(flags);
    for (std::uint32_t k = 0; ValueMailbox* out = module.getMIDIOutActivity(k); ++k)
        out->take(flags);
}

wxString columnLabel(const wxString& prefix, unsigned number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %u", prefix.utf8_str().data(), number);
    return wxString::FromUTF8(text);
}

} // namespace monitor_gui

using namespace monitor_gui;

// The panel owns the controls as their parent; the column keeps plain pointers, so poll must not
// run before this. The caller has to add the returned sizer to another one.
wxSizer* AudioColumn::build(wxWindow* panel, const wxString& labelText) {
    led = new LED2(panel, *wxRED, wxSize(12, 12));
    meter = new PeakMeter(panel, imagePath("peakOn.gif"), imagePath("peakOff.gif"));
    peakText = new StaticText(panel, wxID_ANY, "-oo");
    label = new StaticText(panel, wxID_ANY, labelText);
    valueText = new StaticText(panel, wxID_ANY, "-");
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(label, 0, wxEXPAND | wxCENTRE, 0);
    box->Add(valueText, 0, wxEXPAND | wxCENTRE, 0);
    box->Add(peakText, 0, wxEXPAND | wxCENTRE, 0);
    box->Add(led, 0, wxLEFT, 0);
    box->Add(meter, 0, wxEXPAND | wxLEFT, 0);
    return box;
}

std::string AudioColumn::peakLabel(float peak) {
    // Written as a negation so that NaN also gives "-oo" and log10 never sees zero or a negative
    // number. 1e-6 corresponds to -120 dB; above it, 0.5 gives 20 * log10(0.5) = -6.02, shown as
    // "-6.0", and 1.0 gives "+0.0".
    if (!(peak > 1e-6f))
        return "-oo";
    char text[128];
    std::snprintf(text, sizeof text, "%+3.1f", 20.0 * std::log10(static_cast<double>(peak)));
    return text;
}

// From a million on, the fixed form would grow to 39 digits and push the
// next columns out of the window: those magnitudes take the exponent form,
// with as many decimals as the fixed one.
std::string AudioColumn::valueLabel(float value, int decimals) {
    // FLT_MIN and FLT_MAX act as marks for the infinities and are matched exactly, before any
    // formatting; negative FLT_MAX is formatted as a number.
    if (value == FLT_MIN)
        return "-oo  ";
    if (value == FLT_MAX)
        return "+oo  ";
    char text[128];
    const double v = static_cast<double>(value);
    // With 3 decimals, 999999.5 gives "999999.500" and 1234567 gives "1.235e+06". The magnitude is
    // tested, so negative values switch at the same size.
    const bool large = std::fabs(v) >= kLargestFixedValue && std::isfinite(v);
    std::snprintf(text, sizeof text, large ? "%.*e" : "%.*f", decimals, v);
    return text;
}

bool AudioColumn::poll(PortMeter* record, double elapsedMs, int valueDecimals) {
    if (!record || record->updated == 0)
        return false;
    const bool clip = record->clipped != 0;
    const float level = record->maxLevel;
    const float held = record->peakHold;
    const float value = record->signedPeak;
    // Copied first, then cleared, so the next poll sees only what was metered after this one.
    // peakHold and signedPeak are left alone: this side only reads them.
    record->maxLevel = 0.0f;
    record->clipped = 0;
    record->updated = 0;

    if (clip)
        led->flash(kClipFlashMs);
    led->tick(elapsedMs);
    // Ordered comparisons: a NaN counts as unchanged.
    if (level < meterLevel || level > meterLevel) {
        meterLevel = level;
        meter->setLevels(level, held);
        meter->Refresh(false);
    }
    if (held < shownPeak || held > shownPeak) {
        peakText->SetLabel(peakLabel(held));
        shownPeak = held;
    }
    // shownValue starts at 0, so the "-" from build stays until a value other than 0 arrives.
    if (value < shownValue || value > shownValue) {
        valueText->SetLabel(wxString::FromUTF8(valueLabel(value, valueDecimals)));
        shownValue = value;
    }
    return true;
}

MonitorGUI::MonitorGUI(wxWindow* parent, Vorbel* module, std::uint32_t audioInputs, std::uint32_t audioOutputs,
                       std::uint32_t midiInputs, std::uint32_t midiOutputs, int& x, int& y)
    : wxFrame(parent, wxID_ANY, wxString::FromUTF8(module->getName()), wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxCLIP_CHILDREN | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxCLOSE_BOX |
                  wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(false),
              "frame"),
      module_(module) {
    // Sized once, before build fills in the control pointers. The module must not be null, as the
    // base class was already given its name.
    audioInputColumns_.resize(audioInputs);
    audioOutputColumns_.resize(audioOutputs);
    midiInputColumns_.resize(midiInputs);
    midiOutputColumns_.resize(midiOutputs);

    panel_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "panel");
    SkinLook::applySkinWindowBackground(panel_);
    const wxString channel = _("Chn");
    const wxString midi = _("MIDI");

    auto addAudio = [&](std::vector<AudioColumn>& columns, wxBoxSizer* row) {
        for (std::size_t k = 0; k < columns.size(); ++k)
            row->Add(columns[k].build(panel_, columnLabel(channel, static_cast<unsigned>(k + 1))), 1,
                     wxLEFT | wxALIGN_BOTTOM, 8);
    };
    auto addMIDI = [&](std::vector<MIDIColumn>& columns, wxBoxSizer* row) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            MIDIColumn& column = columns[k];
            auto* box = new wxBoxSizer(wxVERTICAL);
            column.label = new StaticText(panel_, wxID_ANY, columnLabel(midi, static_cast<unsigned>(k + 1)));
            box->Add(column.label, 0, wxEXPAND | wxCENTRE);
            // A reference to the array slot: a plain copy would leave column.leds null, and
            // pollMIDI calls every one of them unchecked.
            for (LED2*& led : column.leds) {
                led = new LED2(panel_, *wxRED, wxSize(12, 12));
                box->Add(led, 0, wxLEFT, 0);
            }
            row->Add(box, 1, wxLEFT | wxALIGN_BOTTOM, 8);
        }
    };
    auto* inputsRow = new wxBoxSizer(wxHORIZONTAL);
    addAudio(audioInputColumns_, inputsRow);
    addMIDI(midiInputColumns_, inputsRow);
    auto* outputsRow = new wxBoxSizer(wxHORIZONTAL);
    addAudio(audioOutputColumns_, outputsRow);
    addMIDI(midiOutputColumns_, outputsRow);

    // A module drawn as two boxes (a duplex device) has its outputs on top.
    const bool outputsFirst = module->getGeometries().size() == 2;
    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(outputsFirst ? outputsRow : inputsRow, 0, wxLEFT, 0);
    rows->Add(outputsFirst ? inputsRow : outputsRow, 0, wxLEFT, 0);

    const int inputCount = static_cast<int>(audioInputs + midiInputs);
    auto* grid = new wxFlexGridSizer(inputCount > 0 ? inputCount : 1);
    grid->Add(rows, 1, wxALL, 5);
    auto* top = new wxFlexGridSizer(1);
    top->Add(grid, 0, wxEXPAND);
    top->Add(new KButton(panel_, kCloseId, _("Close")), 0, wxALIGN_CENTER);

    panel_->EnableScrolling(true, false);
    panel_->SetScrollbars(10, 0, GetSize().GetWidth() / 10, 0);
    panel_->SetSizerAndFit(top);

    auto* frameSizer = new wxFlexGridSizer(1);
    frameSizer->AddGrowableRow(0);
    frameSizer->AddGrowableCol(0);
    frameSizer->Add(panel_, 0, wxEXPAND | wxALL, 0);
    frameSizer->SetMinSize(panel_->GetSize());
    SetSizerAndFit(frameSizer);
    SetMinClientSize(GetClientSize());

    // Comes after the layout because centring needs the final size. A centred y of 30 becomes 50
    // and goes back to the caller with x; a y of 120 stays. A given position is used as it is.
    if (x == -1 && y == -1) {
        Centre(wxBOTH);
        wxPoint at = GetPosition();
        if (at.y <= 49) {
            at.y = 50;
            Move(at);
        }
        x = at.x;
        y = at.y;
    } else {
        Move(x, y);
    }

    Bind(wxEVT_COMMAND_MENU_SELECTED, &MonitorGUI::onClose, this, kCloseId);

    // Must come before setMonitoring(true), or fresh readings could be wiped. A module already
    // monitored keeps its records, since those are current.
    if (!module_->isMonitoring())
        clearRecords(*module_);
    module_->setMonitoring(true);
    context_ = module_->getContext();
    if (context_)
        context_->addGuiIdleListener(this);
    moduleUID_ = module_->getUID();
    if (VorbelGroup* group = module_->getParentGroup()) {
        parentGroup_ = group;
        parentGroupUID_ = group->getUID();
        group->addGroupListener(this);
    }
    if (auto* self = dynamic_cast<VorbelGroup*>(module_)) {
        self->addGroupListener(this);
        listeningToSelf_ = true;
    }
}

// Compares addresses without following module_, so it may be called after the module was deleted.
// A different module found under the same UID counts as gone.
bool MonitorGUI::moduleAlive() const { return !moduleGone_ && findVorbelByUID(moduleUID_) == module_; }

// Runs its body once. With alive false module_ is not followed, but context_ still is, so the
// context has to outlive the module. moduleGone_ is set before Destroy, which may delete the
// window later, so calls arriving in between return early.
void MonitorGUI::closeForModule(bool alive) {
    if (moduleGone_)
        return;
    if (alive)
        module_->setMonitoring(false);
    if (context_)
        context_->removeGuiIdleListener(this);
    context_ = nullptr;
    moduleGone_ = true;
    Hide();
    Destroy();
}

MonitorGUI::~MonitorGUI() {
    // Module and groups are looked up first: the window may outlive them.
    const bool alive = findVorbelByUID(moduleUID_) == module_;
    // closeForModule has already done both steps when moduleGone_ is set.
    if (alive && !moduleGone_) {
        module_->setMonitoring(false);
        if (context_)
            context_->removeGuiIdleListener(this);
    }
    // Not tied to moduleGone_: closeForModule leaves the group listeners, so they are removed here
    // as long as the groups exist.
    if (alive && listeningToSelf_)
        dynamic_cast<VorbelGroup*>(module_)->removeGroupListener(this);
    if (parentGroup_ && findVorbelByUID(parentGroupUID_) == static_cast<Vorbel*>(parentGroup_))
        parentGroup_->removeGroupListener(this);
}

void MonitorGUI::onClose(wxCommandEvent&) {
    Hide();
    Destroy();
}

void MonitorGUI::groupChanged(const VorbelGroupEvent& event) {
    if (moduleGone_)
        return;
    // Neighbours in the same group can send these events too, so the module is compared. It still
    // exists at this point, hence true: its metering can be switched off.
    const bool removed = event.kind == VorbelGroupEvent::ModuleRemoved;
    const bool rebuilding = event.kind == VorbelGroupEvent::PortsChanging;
    if ((removed || rebuilding) && event.module == module_)
        closeForModule(true);
}

void MonitorGUI::pollMIDI(MIDIColumn& column, bool input, std::uint32_t index, double elapsedMs) {
    ValueMailbox* box = input ? module_->getMIDIInActivity(index) : module_->getMIDIOutActivity(index);
    std::uint8_t flags[16] = {};
    // flags[c] is channel c + 1 in the usual MIDI count, so flags[9] flashes leds[9], channel 10.
    // Without a mailbox or new activity nothing is flashed, but the lights still tick.
    if (box && box->take(flags))
        for (int c = 0; c < 16; ++c)
            if (flags[c])
                column.leds[c]->flash(kChannelFlashMs);
    for (LED2* led : column.leds)
        led->tick(elapsedMs);
}

void MonitorGUI::OnIdle(double elapsedMs) {
    if (moduleGone_)
        return;
    // A group deleted above the parent tells nobody here: look the module
    // up before touching it.
    if (!moduleAlive()) {
        closeForModule(false);
        return;
    }
    for (std::uint32_t k = 0; k < audioInputColumns_.size(); ++k)
        audioInputColumns_[k].poll(module_->getSampleInMeter(k), elapsedMs, 3);
    for (std::uint32_t k = 0; k < midiInputColumns_.size(); ++k)
        pollMIDI(midiInputColumns_[k], true, k, elapsedMs);
    for (std::uint32_t k = 0; k < audioOutputColumns_.size(); ++k)
        audioOutputColumns_[k].poll(module_->getSampleOutMeter(k), elapsedMs, 3);
    for (std::uint32_t k = 0; k < midiOutputColumns_.size(); ++k)
        pollMIDI(midiOutputColumns_[k], false, k, elapsedMs);
}

} // namespace kestro
