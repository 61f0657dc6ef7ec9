/*
 * Shows the name of a file parameter's current file and lets the user pick another. onBrowse
 * learns the operation and file kind from the parameter's properties, fills a Request, and puts it
 * to either the file dialog or an installed chooser. After a confirmed choice it stores the folder
 * in the configuration, adjusts the extension when saving, and then updates the label, the
 * parameter and the owner in that order. The order of the audio wildcards built there must match
 * the index order in expectedExtension.
 */
#include "gui/panels/FileSelectorPanel.h"

#include "engine/config/Config.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"

#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

namespace kestro {

namespace file_selector_panel {

// One chooser shared by all panels, created on first use. While it is empty, onBrowse shows the
// real dialog.
FileSelectorPanel::Chooser& chooser() {
    static FileSelectorPanel::Chooser chosen;
    return chosen;
}

wxString nameOf(const std::string& path) {
    const wxFileName file(wxString::FromUTF8(path));
    return file.GetFullName();
}

struct DialogKind {
    const char* folderKey;
    const char* message;
    bool save;
};

} // namespace file_selector_panel

using namespace file_selector_panel;

void FileSelectorPanel::setChooserForTests(Chooser chosen) { chooser() = std::move(chosen); }

FileSelectorPanel::FileSelectorPanel(wxWindow* parent, wxWindowID id, Parameter& parameter, ParameterSource& owner,
                                     bool skinBackground)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      parameter_(parameter), owner_(owner) {
    if (skinBackground)
        SkinLook::applySkinWindowBackground(this);
    button_ = new KButton(this, kButtonId, "...");
    button_->Bind(wxEVT_COMMAND_MENU_SELECTED, &FileSelectorPanel::onBrowse, this, kButtonId);
    // onBrowse does not skip the event, so a press handled at the button does not climb to the
    // panel and open a second dialog.
    Bind(wxEVT_COMMAND_MENU_SELECTED, &FileSelectorPanel::onBrowse, this, kButtonId);
    std::string value;
    parameter.getValueText(value);
    // The blanks keep the label wide.
    const wxString label = value.empty() ? _("No Selection               ") : nameOf(value);
    name_ = new StaticText(this, wxID_ANY, label);
    // One column puts the name above the button, and the growable row and column give spare room
    // to the name.
    auto* sizer = new wxFlexGridSizer(1, 0, 0);
    sizer->AddGrowableRow(0);
    sizer->AddGrowableCol(0);
    sizer->Add(name_, 0, wxEXPAND | wxALL, 5);
    sizer->Add(button_, 0, wxALL, 5);
    SetSizer(sizer);
    SetClientSize(sizer->ComputeFittingClientSize(this));
}

// An empty path clears the label; the constructor's placeholder text does not come back.
void FileSelectorPanel::setFileName(const std::string& path) { name_->SetLabel(path.empty() ? wxString() : nameOf(path)); }

wxString FileSelectorPanel::shownName() const { return name_->GetLabel(); }

bool FileSelectorPanel::Enable(bool enable) {
    // The button is switched along with the panel, but the result reports the panel's change
    // alone.
    button_->Enable(enable);
    return wxPanel::Enable(enable);
}

std::string FileSelectorPanel::expectedExtension(const std::string& type, int filterIndex, int preferredFormat) {
    if (type == "MIDI")
        return "mid";
    if (type == "PVOC")
        return "pv";
    // The index counts from 0 in the order of onBrowse's wildcards: index 1 means Wave when
    // preferredFormat is 0 and AIFF otherwise. An unlisted index gives an empty extension, which
    // withExtension takes as leave the path alone.
    switch (filterIndex) {
    case 0: return preferredFormat == 0 ? "aiff" : "wav";
    case 1: return preferredFormat == 0 ? "wav" : "aiff";
    case 2: return "flac";
    case 3: return "w64";
    default: return std::string();
    }
}

std::string FileSelectorPanel::withExtension(const std::string& path, const std::string& expected) {
    wxFileName file(wxString::FromUTF8(path));
    // With "wav" expected, "take.WAV" is returned untouched and "take" becomes "take.wav"; with
    // "aiff" expected, "take.aif" becomes "take.aiff".
    if (expected.empty() || file.GetExt().Lower() == wxString::FromUTF8(expected))
        return path;
    file.SetExt(wxString::FromUTF8(expected));
    return file.GetFullPath().ToStdString(wxConvUTF8);
}

void FileSelectorPanel::onBrowse(wxCommandEvent&) {
    // These defaults stand in for absent properties, so a parameter with neither gets the audio
    // save dialog. An operation other than save or load ends the call with nothing shown.
    std::string operation = "save", type = "audio";
    if (parameter_.hasProperty("fileOperation"))
        parameter_.getProperty("fileOperation", operation);
    if (parameter_.hasProperty("fileType"))
        parameter_.getProperty("fileType", type);
    const bool save = operation == "save";
    if (!save && operation != "load")
        return;
    std::int32_t preferred = 0;
    readConfigInt("DiskIO.preferredFormat", preferred);
    Request request{save, std::string(), std::string(), std::string()};
    const char* folderKey = nullptr;
    if (type == "audio") {
        folderKey = "Application.audioDir";
        if (save) {
            request.message = "Select a file";
            request.wildcard = preferred == 0
                                   ? "AIFF (*.aiff)|*.aiff|Wave (*.wav)|*.wav|FLAC (*.flac)|*.flac|Wave64 (*.w64)|*.w64"
                                   : "Wave (*.wav)|*.wav|AIFF (*.aiff)|*.aiff|FLAC (*.flac)|*.flac|Wave64 (*.w64)|*.w64";
        } else {
            request.message = "Open an audio file";
            MediaPool::instance().getAudioFileFilter(request.wildcard, true);
        }
    } else if (type == "MIDI") {
        folderKey = "Application.midiDir";
        request.message = save ? "Select a file" : "Open a MIDI file";
        if (save)
            request.wildcard = "MIDI (*.mid)|*.mid";
        else
            MediaPool::instance().getMIDIFileFilter(request.wildcard, true);
    } else if (type == "PVOC") {
        folderKey = "Application.pvocDir";
        request.message = save ? "Select a file" : "Open a PVOC file";
        request.wildcard = save ? "pvoc (*.pv)|*.pv" : "PVOC (*.pv)|*.pv";
    } else {
        // An unknown type stops here, so folderKey is set for each configuration call below.
        return;
    }
    readConfigString(folderKey, request.folder);
    // A remembered folder that no longer exists is dropped, which leaves the starting folder to
    // the dialog.
    if (!wxDirExists(wxString::FromUTF8(request.folder)))
        request.folder.clear();

    std::string path;
    int filterIndex = 0;
    std::string chosenFolder;
    if (chooser()) {
        // False counts as a cancel, just like a dialog left without OK: configuration, label and
        // parameter stay as they were.
        if (!chooser()(request, path, filterIndex))
            return;
        chosenFolder = wxFileName(wxString::FromUTF8(path)).GetPath().ToStdString(wxConvUTF8);
    } else {
        const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : wxFD_OPEN;
        wxFileDialog dialog(this, wxGetTranslation(wxString::FromUTF8(request.message)),
                            wxString::FromUTF8(request.folder), wxEmptyString, wxString::FromUTF8(request.wildcard),
                            style, wxDefaultPosition, wxDefaultSize, "filedlg");
        if (dialog.ShowModal() != wxID_OK)
            return;
        path = dialog.GetPath().ToStdString(wxConvUTF8);
        filterIndex = dialog.GetFilterIndex();
        chosenFolder = dialog.GetDirectory().ToStdString(wxConvUTF8);
    }
    if (path.empty())
        return;
    // Each file kind has its own key, so browsing for MIDI does not move the folder where the
    // audio dialog opens.
    writeConfigString(folderKey, chosenFolder);
    // Only a save adjusts the name; a file being loaded must keep the name it has on disk.
    if (save)
        path = withExtension(path, expectedExtension(type, filterIndex, preferred));
    setFileName(path);
    // The value is written before the owner announces it, so whoever reads the parameter in
    // response gets the new path.
    parameter_.setValue(path);
    owner_.fireParameterUpdate(&parameter_, true);
}

} // namespace kestro
