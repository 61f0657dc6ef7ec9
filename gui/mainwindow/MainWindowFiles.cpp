// Layout file commands: New, Open, Import, recent files, Save, Save As,
// Save Copy, Set as default, Clear File History.

#include "editing/CommandHistory.h"
#include "editing/MergeGroupCommand.h"
#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/ToolkitConfig.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "persistence/VorbelDocument.h"
#include "persistence/XMLSerializer.h"
#include "plugin/app/AppGlobals.h"
#include "plugin/app/AppSupportFolders.h"
#include "platform/log/TraceLog.h"

#include <wx/config.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <vector>

namespace kestro {

namespace mainwindow_files {

// Looks the text up at the moment of the call, so the wording follows the language in force then.
wxString fileTr(const char* text) { return wxGetTranslation(text); }
// The same lookup as fileTr, but as UTF-8 bytes, the form that document names, messages and paths
// use here.
std::string fileTrs(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

// An empty path counts as missing without asking the file system. chooseLayoutFile relies on that
// for a folder that no setting supplied.
bool folderExists(const std::string& path) { return !path.empty() && wxDirExists(wxString::FromUTF8(path.c_str())); }

// One set of hooks serves every main window in the process. It is built on first use, so it can be
// set before a window exists.
MainWindowDialogs& dialogHooks() {
    static MainWindowDialogs hooks;
    return hooks;
}

} // namespace mainwindow_files

using namespace mainwindow_files;

// The whole set is replaced at once: a member left empty in the new set falls back to the
// toolkit's dialog even if the old set had filled it.
void setMainWindowDialogsForTests(MainWindowDialogs dialogs) { dialogHooks() = std::move(dialogs); }
const MainWindowDialogs& mainWindowDialogs() { return dialogHooks(); }

// The name is compared with the translated title because onNew opens the default layout under that
// same translated title. No document also counts as untitled, so a false answer means that
// document() is not null.
bool VorbelMainWindow::isUntitled() const {
    VorbelDocument* doc = document();
    // A failed save leaves the name empty: that is no file either.
    return !doc || doc->getFileName().empty() || doc->getFileName() == fileTrs(VorbelDocument::kUntitled);
}

// True means that the caller may replace the layout, false that it must stop. onOpen, onRecentFile
// and onNew call this before they touch the document or the audio.
bool VorbelMainWindow::askSaveChanges() {
    std::int32_t never = 0;
    readConfigInt("Application.neverAskAboutChanges", never);
    if (never == 1) {
        TraceLog::info("neverAskAboutChanges is ON");
        return true;
    }
    VorbelDocument* doc = document();
    if (!doc || instance_->layoutModified.load() != 1)
        return true;
    const std::string name = isUntitled() ? fileTrs(VorbelDocument::kUntitled) : doc->getFileName();
    const wxString message = fileTr("Save changes to ") + wxString::FromUTF8(name.c_str());
    // Cancel is the starting value, so without a clear answer nothing is discarded.
    int answer = wxID_CANCEL;
    if (dialogHooks().askSave) {
        answer = dialogHooks().askSave(this, std::string(message.utf8_str()));
    } else {
        wxMessageDialog dialog(this, message, wxString::FromUTF8(kProductTitle), wxYES_NO | wxCANCEL | wxICON_QUESTION);
        answer = dialog.ShowModal();
    }
    if (answer == wxID_CANCEL)
        return false;
    if (answer == wxID_NO) {
        // The edits are given up here, so another call before the next edit finds nothing to ask
        // about.
        instance_->layoutModified.store(0);
        return true;
    }
    if (answer != wxID_YES)
        return true;
    // onSave and onSaveAs return nothing, so this event carries their result back: they call
    // Skip() when the user cancels the file dialog. It therefore has to start out not skipped.
    wxCommandEvent event(wxEVT_MENU, isUntitled() ? kSaveAs : kSave);
    event.Skip(false);
    if (isUntitled())
        onSaveAs(event);
    else
        onSave(event);
    // Go on only when the layout was written: a failed save keeps the work.
    return !event.GetSkipped() && instance_->layoutModified.load() != 1;
}

// Picks the start folder and file filter by kind: 0 for layouts, 2 for groups; another kind gets
// neither. A true result leaves the choice in path, a false one leaves path empty.
bool VorbelMainWindow::chooseLayoutFile(int kind, bool saveMode, std::string& path, const std::string& defaultName) {
    // Opening does not ask the dialog to insist on an existing file, so openFile and onImport
    // check with fileExists themselves.
    const long style = saveMode ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : 0;
    std::string folder;
    wxString wildcard;
    if (kind == 0) {
        readConfigString("Application.vorbelDir", folder);
        // The last used folder may be gone. With vorbelDir "/old" missing and baseDir "/app", the
        // dialog starts in "/app/layouts".
        if (!folderExists(folder)) {
            std::string base;
            readConfigString("Application.baseDir", base);
            folder = base + "/layouts";
        }
        wildcard = "Vorbel files (*.vorbel)|*.vorbel";
    } else if (kind == 2) {
        // The user's groups folder, which the group library scans: a group
        // saved in the shipped folder or anywhere else would not stay in it.
        std::vector<std::string> folders(3);
        AppSupportFolders::getAppSupportFolder(folders, 0);
        if (!folders[0].empty())
            folder = folders[0] + "/groups";
        wildcard = fileTr("Vorbel groups (*.vgrp)|*.vgrp");
    }
    // Checks the fallback folders too. An empty folder leaves the starting place to the dialog.
    if (!folderExists(folder))
        folder.clear();
    if (dialogHooks().chooseFile) {
        if (!dialogHooks().chooseFile(this, saveMode, folder, defaultName, path)) {
            path.clear();
            return false;
        }
        return true;
    }
    wxFileDialog dialog(this, fileTr("Select a file"), wxString::FromUTF8(folder.c_str()),
                        wxString::FromUTF8(defaultName.c_str()), wildcard, style, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK) {
        path.clear();
        return false;
    }
    path = std::string(dialog.GetPath().utf8_str());
    // Only layouts update the remembered folder, so saving a group does not move the place where
    // the next layout is looked for.
    if (kind == 0)
        writeConfigString("Application.vorbelDir", std::string(dialog.GetDirectory().utf8_str()));
    return true;
}

// Asks isPlaying with the same flag as toggle(), so that toggle() takes its stop branch here. The
// result goes to restartAfterOpen once the layout has been exchanged.
bool VorbelMainWindow::stopForOpen(const char* what) {
    if (!instance_ || !DeviceManager::instance().isPlaying(instance_, true))
        return false;
    TraceLog::info(std::string(what) + " Processing is on, so stopping audio");
    toggle(false);
    return true;
}

// Starts audio only if it was on before the exchange and the setting allows it: playing before
// with autoProcess 0 stays stopped. The setting counts as on unless the configuration says
// otherwise.
void VorbelMainWindow::restartAfterOpen(bool wasPlaying, const char* what) {
    if (!wasPlaying)
        return;
    std::int32_t autoProcess = 1;
    readConfigInt("Plugin.autoProcess", autoProcess);
    if (autoProcess != 0) {
        TraceLog::info(std::string(what) + " Processing at startup is on, so starting audio");
        toggle(false);
    }
}

void VorbelMainWindow::rememberFile(const std::string& path) {
    fileHistory_.AddFileToHistory(wxString::FromUTF8(path.c_str()));
    wxConfigBase* config = toolkitConfig();
    // The history is saved relative to the current config path, and buildMenuBar loads it from the
    // root, so both must set the same path first.
    config->SetPath("/");
    fileHistory_.Save(*config);
    config->Flush();
}

// Exchanges the open layout for the one at path. It does not ask about unsaved changes: callers
// run askSaveChanges first.
void VorbelMainWindow::openFile(const std::string& path) {
    // Checked before the audio is stopped, so a stale entry in the recent files does not interrupt
    // playback.
    if (!fileExists(path)) {
        showMessage(fileTrs("The specified file cannot be found"), kMessageError);
        return;
    }
    VorbelDocument* doc = document();
    if (!doc)
        return;
    const bool wasPlaying = stopForOpen("openFile");
    // A file that gives no layout leaves the open one: in a host it may be
    // the only copy there is.
    if (doc->replaceLayoutKeepingOld(path, path))
        rememberFile(path);
    if (canvas_)
        canvas_->setGroup(doc->getLayout());
    updateParentButton();
    restartAfterOpen(wasPlaying, "openFile");
}

void VorbelMainWindow::onOpen(wxCommandEvent&) {
    if (!askSaveChanges())
        return;
    std::string path;
    if (chooseLayoutFile(0, false, path, "New Document"))
        openFile(path);
}

void VorbelMainWindow::onRecentFile(wxCommandEvent& event) {
    // Menu ids run on from kFirstRecent, so kFirstRecent + 2 is entry 2. An id below it wraps to a
    // huge unsigned value, which the range check also rejects.
    const std::size_t index = static_cast<std::size_t>(event.GetId() - kFirstRecent);
    if (index >= fileHistory_.GetCount())
        return;
    if (!askSaveChanges())
        return;
    openFile(std::string(fileHistory_.GetHistoryFile(index).utf8_str()));
}

void VorbelMainWindow::onNew(wxCommandEvent&) {
    if (!askSaveChanges())
        return;
    VorbelDocument* doc = document();
    if (!doc)
        return;
    const bool wasPlaying = stopForOpen("onNew");
    const std::string path = VorbelDocument::getDefaultLayoutPath(true);
    // The contents come from the default layout file, but the document is named untitled, so the
    // next Save asks for a path instead of overwriting the default.
    if (!doc->openDocument(path, fileTrs(VorbelDocument::kUntitled)))
        TraceLog::error("onNew default:" + path + " not found!");
    if (canvas_)
        canvas_->setGroup(doc->getLayout());
    updateParentButton();
    restartAfterOpen(wasPlaying, "onNew");
}

// Merges a layout file into the group now shown on the canvas. The open layout stays, so there is
// no save prompt and audio is not stopped.
void VorbelMainWindow::onImport(wxCommandEvent&) {
    std::string path;
    if (!chooseLayoutFile(0, false, path, "New Document") || !fileExists(path))
        return;
    CommandHistory* commands = history();
    VorbelGroup* target = canvas_ ? canvas_->shownGroup() : nullptr;
    if (!commands || !target)
        return;
    // Filled by the serializer with modules whose windows are to be opened. The pointers do not
    // own them, and entries may be null.
    std::vector<Vorbel*> windows;
    XMLSerializer serializer;
    std::unique_ptr<VorbelGroup> loaded(serializer.load(path, instance_, &windows));
    if (!loaded)
        return;
    // The group finishes loading first, then its children one by one, and only then are windows
    // opened.
    loaded->finishLoad();
    std::vector<std::string> ids;
    loaded->getChildIds(ids);
    for (const std::string& uid : ids)
        if (Vorbel* module = findVorbelByUID(uid))
            module->finishLoad();
    for (Vorbel* module : windows)
        if (Parameter* openUI = module ? module->getParameter(ParamOpenUI) : nullptr) {
            module->setParameter(openUI, true);
            module->fireParameterUpdate(openUI, true);
        }
    // Going through the history makes the import a command like other edits. The command takes
    // over the loaded group, so loaded is empty from here on.
    commands->submit(std::make_unique<MergeGroupCommand>(target, std::move(loaded), commands->context()));
    if (canvas_)
        canvas_->redraw();
}

// A shown group named "Bass" gives "Bass.vorbel"; without a canvas, a group or a name, the
// translated untitled title is used.
std::string VorbelMainWindow::proposedName() const {
    std::string name;
    if (canvas_)
        if (VorbelGroup* group = canvas_->shownGroup())
            name = group->getName();
    if (name.empty())
        name = fileTrs(VorbelDocument::kUntitled);
    return name + ".vorbel";
}

void VorbelMainWindow::onSave(wxCommandEvent& event) {
    if (!isUntitled()) {
        // isUntitled() was false, so there is a document with a file name.
        saveLayout(document()->getFileName(), false);
        return;
    }
    std::string path;
    if (!chooseLayoutFile(0, true, path, proposedName())) {
        // Tells askSaveChanges that nothing was saved.
        event.Skip();
        return;
    }
    if (path.find(".vorbel") == std::string::npos)
        path += ".vorbel";
    saveLayout(path, false);
}

void VorbelMainWindow::onSaveAs(wxCommandEvent& event) {
    if (!canvas_ || !document()) {
        event.Skip();
        return;
    }
    std::string name;
    if (isUntitled()) {
        name = proposedName();
    } else {
        // Proposes the name of the current file; if none can be taken from its path, the whole
        // path is offered.
        getFileName(document()->getFileName(), name, true);
        if (name.empty())
            name = document()->getFileName();
    }
    std::string path;
    if (!chooseLayoutFile(0, true, path, name)) {
        event.Skip();
        return;
    }
    // Must come before the extension is added, or an empty path would turn into a file called just
    // ".vorbel".
    if (path.empty()) {
        showMessage(fileTrs("Save as...") + "\n" + fileTrs("Invalid file name"), kMessageError);
        return;
    }
    if (path.find(".vorbel") == std::string::npos)
        path += ".vorbel";
    saveLayout(path, false);
}

// Shared by Save, Save As and the autosave in OnIdle. An autosave writes a side copy: it stays out
// of the recent files and leaves the modified mark as it was.
bool VorbelMainWindow::saveLayout(const std::string& path, bool autosave) {
    VorbelDocument* doc = document();
    if (!doc)
        return false;
    // Read before the document is written, so that an autosave can put the mark back: a layout
    // marked 1 is still 1 afterwards, and askSaveChanges still asks.
    const std::int32_t modified = instance_->layoutModified.load();
    const Geometry geometry = getGeometry();
    if (!doc->saveDocument(path, &geometry, !autosave, !autosave, false, false)) {
        showMessage("Saving of layout failed, destination is read-only?", kMessageError);
        return false;
    }
    if (autosave) {
        instance_->layoutModified.store(modified);
        return true;
    }
    rememberFile(path);
    return true;
}

// Calls saveDocument directly instead of saveLayout, so the default layout does not turn up among
// the recent files.
void VorbelMainWindow::onSetAsDefault(wxCommandEvent&) {
    VorbelDocument* doc = document();
    if (!canvas_ || !doc)
        return;
    const Geometry geometry = getGeometry();
    if (!doc->saveDocument(VorbelDocument::getDefaultLayoutPath(false), &geometry, false, false, false, false))
        showMessage("Saving of layout failed, destination is read-only?", kMessageError);
}

void VorbelMainWindow::onClearFileHistory(wxCommandEvent&) {
    // The later entries move down after each removal, so entry 0 is the right one until the list
    // is empty.
    while (fileHistory_.GetCount() > 0)
        fileHistory_.RemoveFileFromHistory(0);
}

} // namespace kestro
