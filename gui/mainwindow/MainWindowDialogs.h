#pragma once

#include <functional>
#include <string>

class wxWindow;

namespace kestro {

// The main window's modal questions, replaceable so that tests answer them.
// An empty member shows the toolkit's dialog.
struct MainWindowDialogs {
    // The save-changes prompt: answers wxID_YES, wxID_NO or wxID_CANCEL.
    std::function<int(wxWindow* parent, const std::string& message)> askSave;
    // The file dialog: true with path, false when cancelled.
    std::function<bool(wxWindow* parent, bool saveMode, const std::string& folder, const std::string& defaultName,
                       std::string& path)>
        chooseFile;
    // A Yes / No question: true for Yes.
    std::function<bool(wxWindow* parent, const std::string& message, const std::string& caption)> askYesNo;
    // The rename dialog: true with name changed, false when cancelled.
    std::function<bool(wxWindow* parent, std::string& name)> askName;
    // The colour dialog: the colour (red, green, blue, alpha) it closes on.
    std::function<void(wxWindow* parent, unsigned char rgba[4])> chooseColour;
};

// Tests: replaces the dialogs; {} brings the toolkit's back.
void setMainWindowDialogsForTests(MainWindowDialogs dialogs);
const MainWindowDialogs& mainWindowDialogs();

} // namespace kestro
