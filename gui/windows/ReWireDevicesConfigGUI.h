#pragma once

#include <wx/frame.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <map>
#include <string>

class wxCheckBox;
class wxTextCtrl;

namespace kestro {

// The "ReWire Devices" window: per offered ReWire device, how many audio
// outputs and MIDI ports its modules get and whether its application is
// launched and closed with them, kept in the configuration keys
// "ReWireDevices.<name>.AudioChannels", ".MIDIChannels" and ".AutoLaunch".
// A change applies to modules made afterwards. The device list is the one
// found at start-up. Closing hides it.
//
// GUI thread.
class ReWireDevicesConfigGUI : public wxFrame {
public:
    enum Ids { kListId = 10001, kApplyId = 10002 };

    ReWireDevicesConfigGUI(wxWindow* parent, const wxPoint& position = wxDefaultPosition,
                           const wxSize& size = wxSize(300, 400));
    ~ReWireDevicesConfigGUI() override;

    // Tests.
    wxListView* list() const { return list_; }
    wxTextCtrl* audioBox() const { return audio_; }
    wxTextCtrl* midiBox() const { return midi_; }
    wxCheckBox* launchBox() const { return launch_; }
    wxWindow* applyButton() const { return apply_; }
    long selectedRow() const { return selected_; }

    // Whether the whole text is a decimal number within a long; value then holds it.
    static bool parseNumber(const std::string& text, long& value);

private:
    void buildGUI();
    void onClose(wxCloseEvent& event);
    void onSelected(wxListEvent& event);
    void onDeselected(wxListEvent& event);
    void onApply(wxCommandEvent& event);
    void showStored();

    wxListView* list_ = nullptr;
    wxTextCtrl* audio_ = nullptr;
    wxTextCtrl* midi_ = nullptr;
    wxCheckBox* launch_ = nullptr;
    wxWindow* apply_ = nullptr;
    long selected_ = -1;
    std::map<long, std::int32_t> deviceOfRow_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
