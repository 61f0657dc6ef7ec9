/*
 * Edits the stored channel counts and launch switch of the ReWire devices. The constructor lists
 * the devices on offer and notes in deviceOfRow_ which manager index each row stands for.
 * Selecting a row loads its stored values into the fields; Apply corrects the typed numbers and
 * writes them under the device's name. Changes go to the configuration only: nothing here tells
 * the manager of them.
 */
#include "gui/windows/ReWireDevicesConfigGUI.h"

#include "engine/config/Config.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/FrameGeometry.h"
#include "gui/windows/FullScreenExitObserver.h"
#include "plugin/app/ReWireManager.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cerrno>
#include <cstdlib>

namespace kestro {

wxBEGIN_EVENT_TABLE(ReWireDevicesConfigGUI, wxFrame)
    EVT_CLOSE(ReWireDevicesConfigGUI::onClose)
    EVT_LIST_ITEM_SELECTED(ReWireDevicesConfigGUI::kListId, ReWireDevicesConfigGUI::onSelected)
    EVT_LIST_ITEM_DESELECTED(ReWireDevicesConfigGUI::kListId, ReWireDevicesConfigGUI::onDeselected)
    EVT_MENU(ReWireDevicesConfigGUI::kApplyId, ReWireDevicesConfigGUI::onApply)
wxEND_EVENT_TABLE()

namespace {
namespace rewireconfig {

constexpr std::int32_t kDefaultMIDIChannels = 2;
constexpr std::int32_t kMaxMIDIChannels = 256;

// The device name is part of the key, so values follow the name and not the index: a device
// "Synth" keeps its outputs under "ReWireDevices.Synth.AudioChannels".
std::string key(const std::string& device, const char* field) {
    return "ReWireDevices." + device + "." + field;
}

struct Device {
    std::string name;
    std::int32_t channels = 0;
};

// Leaves out untouched on failure, which means no manager or no entry at the index.
bool deviceAt(std::int32_t index, Device& out) {
    ReWireManager* manager = ReWireManager::get();
    if (!manager || !manager->entry(index))
        return false;
    out.name = manager->getDeviceName(index);
    out.channels = manager->getAudioChannelCount(index);
    return true;
}

// The stored values under the factory's rule.
std::int32_t storedAudio(const Device& d) {
    // Falls back to all channels of the device: with 8 channels, a stored 6 stays 6, while 0 or 12
    // gives 8.
    std::int32_t v = d.channels;
    readConfigInt(key(d.name, "AudioChannels"), v);
    return v >= 1 && v <= d.channels ? v : d.channels;
}

std::int32_t storedMIDI(const Device& d) {
    // Starts at 2 for a device with nothing stored, but a stored value out of range gives 0, not
    // the nearest limit: 256 stays, 257 becomes 0.
    std::int32_t v = kDefaultMIDIChannels;
    readConfigInt(key(d.name, "MIDIChannels"), v);
    return v >= 0 && v <= kMaxMIDIChannels ? v : 0;
}

bool storedLaunch(const Device& d) {
    // Launching is on unless a 0 is stored.
    std::int32_t v = 1;
    readConfigInt(key(d.name, "AutoLaunch"), v);
    return v != 0;
}

wxString decimal(std::int32_t v) { return wxString::Format("%d", static_cast<int>(v)); }

} // namespace rewireconfig
} // namespace

ReWireDevicesConfigGUI::ReWireDevicesConfigGUI(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, _("ReWire Devices"), position, size,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN |
                  wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(parent != nullptr),
              "ReWireDevicesConfigGUI") {
    buildGUI();
    FrameGeometry geometry(this);
    restoreWindowGeometry(geometry);
    if (ReWireManager* manager = ReWireManager::get()) {
        const auto& devices = manager->devices();
        // Devices not on offer are skipped, so row and index drift apart: if the second of three
        // is not offered, row 1 stands for index 2. The list is filled only here, so the map holds
        // as long as the manager keeps its order.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (!devices[i].offered)
                continue;
            const long row = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(devices[i].name.c_str()));
            deviceOfRow_[row] = static_cast<std::int32_t>(i);
        }
    }
}

ReWireDevicesConfigGUI::~ReWireDevicesConfigGUI() {
    FrameGeometry geometry(this);
    saveWindowGeometry(geometry);
}

void ReWireDevicesConfigGUI::buildGUI() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* devices = new wxStaticBoxSizer(wxVERTICAL, panel, _("Devices"));
    devices->GetStaticBox()->SetName("groupBox");
    list_ = new wxListView(devices->GetStaticBox(), kListId, wxDefaultPosition, wxSize(205, 120),
                           wxLC_REPORT | wxLC_SINGLE_SEL, wxDefaultValidator, "listCtrl");
    list_->AppendColumn(_("Name"), wxLIST_FORMAT_LEFT, 200);
    devices->Add(list_, 1, wxEXPAND | wxALL, 5);
    top->Add(devices, 1, wxEXPAND | wxALL, 5);

    auto* properties = new wxStaticBoxSizer(wxVERTICAL, panel, _("Properties"));
    wxWindow* box = properties->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    // Columns count from 0, so this is the second one: the text boxes widen with the window and
    // the labels keep their width.
    grid->AddGrowableCol(1);
    audio_ = new TextBox(box, wxID_ANY, "0", wxSize(80, -1), 0);
    midi_ = new TextBox(box, wxID_ANY, "0", wxSize(80, -1), 0);
    launch_ = new CheckBox(box, wxID_ANY, wxString());
    launch_->SetValue(true);
    grid->Add(new wxStaticText(box, wxID_ANY, _("Audio Outputs")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    grid->Add(audio_, 1, wxEXPAND | wxALL, 3);
    grid->Add(new wxStaticText(box, wxID_ANY, _("MIDI Inputs")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    grid->Add(midi_, 1, wxEXPAND | wxALL, 3);
    grid->Add(new wxStaticText(box, wxID_ANY, _("Auto Launch/Close Program")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    grid->Add(launch_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    properties->Add(grid, 0, wxEXPAND | wxALL, 5);
    top->Add(properties, 0, wxEXPAND | wxALL, 5);

    apply_ = new KButton(panel, kApplyId, _("Apply"));
    top->Add(apply_, 0, wxALIGN_RIGHT | wxALL, 5);
    panel->SetSizer(top);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);
    Layout();
    // No row is selected yet, so there is nothing to edit; onSelected enables the fields.
    audio_->Enable(false);
    midi_->Enable(false);
    launch_->Enable(false);
}

// Accepts a whole decimal number and leaves value alone otherwise. "12" passes; "12x" stops at the
// x, a lone space yields no digits, and a number too big for a long sets errno, which is cleared
// first because strtol does not reset it. A sign is allowed, so "-3" passes and the caller must
// check the range.
bool ReWireDevicesConfigGUI::parseNumber(const std::string& text, long& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end != '\0' || end == text.c_str())
        return false;
    value = parsed;
    return true;
}

void ReWireDevicesConfigGUI::onClose(wxCloseEvent& event) {
    // A forced close goes on to the default handler, which destroys the frame; otherwise the
    // window stays with its list.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    FullScreenExitObserver::hide(this);
}

void ReWireDevicesConfigGUI::onSelected(wxListEvent& event) {
    audio_->Enable(true);
    midi_->Enable(true);
    launch_->Enable(true);
    apply_->Enable(true);
    // Set before showStored, which finds the device through it.
    selected_ = event.GetIndex();
    showStored();
}

void ReWireDevicesConfigGUI::showStored() {
    const auto it = deviceOfRow_.find(selected_);
    rewireconfig::Device device;
    if (it == deviceOfRow_.end() || !rewireconfig::deviceAt(it->second, device))
        return;
    // ChangeValue sends no text event, unlike SetValue.
    audio_->ChangeValue(rewireconfig::decimal(rewireconfig::storedAudio(device)));
    midi_->ChangeValue(rewireconfig::decimal(rewireconfig::storedMIDI(device)));
    launch_->SetValue(rewireconfig::storedLaunch(device));
}

void ReWireDevicesConfigGUI::onDeselected(wxListEvent&) {
    audio_->Enable(false);
    midi_->Enable(false);
    launch_->Enable(false);
    apply_->Enable(false);
    audio_->ChangeValue("0");
    midi_->ChangeValue("0");
    selected_ = -1;
}

// Text that is no number counts as the stored value, and a number out of range is replaced. For a
// device with 8 channels, "12" outputs becomes 8 and "300" MIDI inputs becomes 0. Ranges are
// checked as long, before the narrowing to 32 bits could change the number.
void ReWireDevicesConfigGUI::onApply(wxCommandEvent&) {
    const auto it = deviceOfRow_.find(selected_);
    rewireconfig::Device device;
    if (selected_ < 0 || it == deviceOfRow_.end() || !rewireconfig::deviceAt(it->second, device))
        return;
    long typed = 0;
    long audio = parseNumber(audio_->GetValue().utf8_string(), typed) ? typed : rewireconfig::storedAudio(device);
    if (audio < 1 || audio > device.channels)
        audio = device.channels;
    long midi = parseNumber(midi_->GetValue().utf8_string(), typed) ? typed : rewireconfig::storedMIDI(device);
    if (midi < 0 || midi > rewireconfig::kMaxMIDIChannels)
        midi = 0;
    writeConfigInt(rewireconfig::key(device.name, "AudioChannels"), static_cast<std::int32_t>(audio));
    writeConfigInt(rewireconfig::key(device.name, "MIDIChannels"), static_cast<std::int32_t>(midi));
    // The fields now show what was stored, which may differ from what was typed.
    audio_->ChangeValue(rewireconfig::decimal(static_cast<std::int32_t>(audio)));
    midi_->ChangeValue(rewireconfig::decimal(static_cast<std::int32_t>(midi)));
    writeConfigInt(rewireconfig::key(device.name, "AutoLaunch"), launch_->GetValue() ? 1 : 0);
}

} // namespace kestro
