/*
 * Connects the tool bars and program list of a hosted VST2 plug-in's window to its module. User
 * actions arrive as tool or choice events and leave as dispatcher calls, parameter changes or bank
 * and program files; changes on the module's side come back through the program list methods and
 * the queued refreshes. Plug-in parameters seen on either route are offered to MIDI learn.
 * closeDestroys_ decides whether closing ends the window or only switches off the open-UI
 * parameter, and destroying_ keeps the destructor from notifying the module after onClose has done
 * so.
 */
#include "gui/vst2/VSTWindowFrame.h"

#include "engine/config/Config.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/skin/SkinLook.h"
#include "hosting/vst2/VorbelVST.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include <vector>

namespace kestro {

namespace {
const char* const kBanksDirKey = "Application.vstBanksDir";
// The order matters: the dialog's filter index is 0 for banks and 1 for programs, and savePath
// picks the extension from that index.
const char* const kWildcard = "Bank files (*.fxb)|*.fxb|Program files (*.fxp)|*.fxp";
} // namespace

VSTWindowFrame::VSTWindowFrame(VorbelVST& module, wxWindow* parent, const wxString& title, const wxSize& size,
                               long style, const char* mutexName)
    : PluginWindowFrame(module, parent, title, size, style, mutexName), vst_(module) {
    Bind(wxEVT_CLOSE_WINDOW, &VSTWindowFrame::onClose, this, kFrameId);
    Bind(wxEVT_MOVE, &VSTWindowFrame::onMove, this, kFrameId);
    buildBars();
}

VSTWindowFrame::~VSTWindowFrame() {
    endLearn();
    // Taken down by the toolkit (its clean-up deletes every top-level
    // window): the module must not reach it any more.
    if (!destroying_)
        vst_.windowDestroyed(this);
}

void VSTWindowFrame::buildBars() {
    KToolBar* bar1 = addBar(kBar1Id);
    programs_ = new Choice(bar1, kProgramId, wxDefaultSize, 0, nullptr);
    programs_->listener = this;
    bar1->addTool(programs_);
    // The rename button is kept because enablePrograms switches it together with the list;
    // renaming needs a selected program.
    renameProgram_ = addPresetTools(bar1);

    KToolBar* bar2 = addBar(kBar2Id);
    addModuleTools(bar2);

    // Both bars share the two handlers, which tell the controls apart by event id alone.
    for (KToolBar* bar : {bar1, bar2}) {
        bar->Bind(wxEVT_COMMAND_MENU_SELECTED, &VSTWindowFrame::onTool, this);
        bar->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &VSTWindowFrame::onChoice, this);
    }
}

// --- geometry ----------------------------------------------------------------------------------

void VSTWindowFrame::rememberPlace() {
    // The next window opens where this one was; an editor's size is the
    // plug-in's business.
    const wxRect rect = GetScreenRect();
    Geometry g{static_cast<float>(rect.x), static_cast<float>(rect.y), 0.0f, 0.0f};
    // Width and height stay 0 for a window that is destroyed on close; only the hiding kind stores
    // a size, and only a non-empty one.
    if (!closeDestroys_ && rect.width > 0 && rect.height > 0) {
        g.w = static_cast<float>(rect.width);
        g.h = static_cast<float>(rect.height);
    }
    module_.setWindowGeometry(g);
}

// --- program list ------------------------------------------------------------------------------

void VSTWindowFrame::enablePrograms(bool on) {
    programs_->Enable(on);
    renameProgram_->Enable(on);
}

void VSTWindowFrame::addProgramName(const std::string& name) {
    programs_->Append(wxString::FromUTF8(name));
    // Only the first name ever added selects itself. clearPrograms does not set the flag again, so
    // after a refill the selection has to come from selectProgram.
    if (selectFirstProgram_) {
        programs_->SetStringSelection(wxString::FromUTF8(name));
        selectFirstProgram_ = false;
    }
}

void VSTWindowFrame::clearPrograms() { programs_->Clear(); }

void VSTWindowFrame::selectProgram(std::int32_t index) {
    // An index outside the list is ignored and the present selection stays, so a program number
    // can arrive before the names do.
    if (index >= 0 && index < static_cast<std::int32_t>(programs_->GetCount()))
        programs_->SetSelection(index);
}

void VSTWindowFrame::setCurrentProgramName(const std::string& name) {
    const int selected = programs_->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    // The row is noted before its text is replaced and selected again afterwards, so a rename
    // leaves the same program chosen.
    programs_->SetString(static_cast<unsigned>(selected), wxString::FromUTF8(name));
    programs_->SetSelection(selected);
}

// --- parameter refresh -------------------------------------------------------------------------

void VSTWindowFrame::refreshParameter(std::int32_t id, Parameter* parameter) {
    if (!parameter)
        return;
    // The plug-in's editor reports its edits through the queue.
    if (id >= 0)
        learnTarget(parameter);
    std::int32_t value = 0;
    parameter->getValue(value);
    // The mode value is checked against the list here; the preset number needs no check because
    // selectProgram makes its own.
    if (id == ParamMode && value >= 0 && value < static_cast<std::int32_t>(mode_->GetCount()))
        mode_->SetSelection(value);
    else if (id == ParamPresetNumber)
        selectProgram(value);
}

// --- commands ----------------------------------------------------------------------------------

void VSTWindowFrame::onChoice(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id != kProgramId && id != kModeId) {
        // Skipping passes choices of other controls on to further handlers.
        event.Skip();
        return;
    }
    chooseParameter(event);
}

void VSTWindowFrame::onTool(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kLoadId: fileDialog(false); return;
    case kSaveId: fileDialog(true); return;
    case kRenameProgramId: {
        const int selected = programs_->GetSelection();
        if (selected == wxNOT_FOUND)
            return;
        RenameDialog dialog(this, programs_->GetString(static_cast<unsigned>(selected)));
        if (dialog.ShowModal() != wxID_OK)
            return;
        const std::string name(dialog.value.utf8_str());
        // A rename has three places to reach, in this order: the visible list, the plug-in itself,
        // and the choice text of the preset parameter.
        setCurrentProgramName(name);
        // The dispatcher takes a writable, zero-terminated buffer, which the string's const data
        // is not, hence the copy. It lives until the call has returned.
        std::vector<char> text(name.begin(), name.end());
        text.push_back('\0');
        vst_.dispatch(vst2::effSetProgramName, 0, 0, text.data());
        if (Parameter* preset = module_.getParameter(ParamPresetNumber)) {
            std::int32_t current = 0;
            // A negative number means there is no choice to rename; cast to size_t it would turn
            // into a huge index.
            preset->getValue(current);
            if (current >= 0)
                preset->renameChoiceAt(name, static_cast<std::size_t>(current));
        }
        return;
    }
    default:
        // Tools that are not specific to this window go to the shared handler first, and the event
        // is skipped only when that one does not know the id either.
        if (!commonTool(event.GetId()))
            event.Skip();
        return;
    }
}

// --- MIDI learn -----------------------------------------------------------------------------------

void VSTWindowFrame::learnTarget(Parameter* parameter) {
    if (isLearning())
        learnParameter(parameter);
}

void VSTWindowFrame::changed(Parameter* parameter) {
    PluginWindowFrame::changed(parameter);
    // Parameters with negative ids are never offered as learn targets, the same rule that
    // refreshParameter applies to queued ids.
    if (parameter && parameter->getId() >= 0)
        learnTarget(parameter);
}

void VSTWindowFrame::OnIdle(double elapsedMs) {
    PluginWindowFrame::OnIdle(elapsedMs);
    stepLearn();
}

std::string VSTWindowFrame::savePath(const std::string& chosen, int filterIndex) {
    wxFileName name(wxString::FromUTF8(chosen));
    // SetExt replaces an extension already typed: "lead.fxb" saved with filter 1 becomes
    // "lead.fxp", and a bare "lead" with filter 0 becomes "lead.fxb".
    name.SetExt(filterIndex == 1 ? "fxp" : "fxb");
    return std::string(name.GetFullPath().utf8_str());
}

void VSTWindowFrame::fileDialog(bool save) {
    std::string folder;
    readConfigString(kBanksDirKey, folder);
    // A remembered folder that no longer exists is dropped, so the dialog opens without a given
    // folder.
    if (!wxFileName::DirExists(wxString::FromUTF8(folder)))
        folder.clear();
    const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN;
    wxFileDialog dialog(this, _("Select a file"), wxString::FromUTF8(folder), wxEmptyString, kWildcard, style,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Stored only after OK, and shared by loading and saving: the next dialog of either kind
    // starts in this folder.
    writeConfigString(kBanksDirKey, std::string(dialog.GetDirectory().utf8_str()));
    const std::string path(dialog.GetPath().utf8_str());
    if (save)
        vst_.saveFx(savePath(path, dialog.GetFilterIndex()));
    else
        vst_.loadFx(path);
}

void VSTWindowFrame::onClose(wxCloseEvent& event) {
    if (closeDestroys_) {
        // The module sends effEditClose while the view's window still lives.
        if (!destroying_) {
            // The place is read while the frame is still intact. destroying_ is set before
            // editorClosed so that a close arriving during that call, and later the destructor, do
            // not notify the module again.
            rememberPlace();
            destroying_ = true;
            vst_.editorClosed();
        }
        shown = false;
        Destroy();
        return;
    }
    // For a window that hides, closing becomes a parameter change: open-UI goes to false and is
    // announced. The frame itself is not hidden in this method.
    if (Parameter* openUI = module_.getParameter(ParamOpenUI)) {
        module_.setParameter(openUI, false);
        module_.fireParameterUpdate(openUI, true);
    }
    // The veto keeps the frame alive for the next opening; a forced close cannot be vetoed.
    if (event.CanVeto())
        event.Veto();
}

void VSTWindowFrame::onMove(wxMoveEvent& event) {
    // Starts from the stored geometry so that a move changes only x and y and keeps the saved
    // width and height.
    Geometry g = module_.getWindowGeometry();
    g.x = static_cast<float>(event.GetPosition().x);
    g.y = static_cast<float>(event.GetPosition().y);
    module_.setWindowGeometry(g);
    event.Skip();
}

} // namespace kestro
