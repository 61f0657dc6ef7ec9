// Edit, view and tool-window commands.

#include "editing/ChangeGroupCommand.h"
#include "editing/CommandHistory.h"
#include "editing/CutSelectionCommand.h"
#include "editing/EditSelection.h"
#include "editing/EditorView.h"
#include "editing/PasteSelectionCommand.h"
#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/controls/KButton.h"
#include "gui/dialogs/TextEntryDialog.h"
#include "gui/groups/CatalogGUI.h"
#include "gui/mainwindow/ToolkitConfig.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/params/ParameterPoolGUI.h"
#include "gui/patchbay/Patchbay.h"
#include "gui/prefs/PrefDialog.h"
#include "gui/mainwindow/VorbelsTree.h"
#include "gui/media/MediaPoolGUI.h"
#include "gui/windows/OSCClientGUI.h"
#include "gui/windows/OSCGUI.h"
#include "gui/windows/ReWireDevicesConfigGUI.h"
#include "gui/windows/OSCMonitorGUI.h"
#include "persistence/VorbelDocument.h"
#include "platform/log/TraceLog.h"

#include <wx/config.h>
#include <wx/menu.h>

namespace kestro {

namespace mainwindow_commands {

// Toggles a tool window. Null is accepted, so handlers can pass a window that has not been made.
void showOrHideTool(wxWindow* window) {
    if (!window)
        return;
    if (window->IsShown()) {
        window->Hide();
        return;
    }
    window->Show(true);
    window->Raise();
}

} // namespace mainwindow_commands

using namespace mainwindow_commands;

// The canvas is redrawn even when there was nothing to undo.
void VorbelMainWindow::onUndo(wxCommandEvent&) {
    if (CommandHistory* commands = history(); commands && commands->canUndo())
        commands->undo();
    if (canvas_)
        canvas_->redraw();
}

void VorbelMainWindow::onRedo(wxCommandEvent&) {
    if (CommandHistory* commands = history())
        commands->redo();
    if (canvas_)
        canvas_->redraw();
}

// Brings the Undo and Redo items in line with the history. With an undo label of "Move" the item
// reads "Undo Move"; with an empty one it reads plain "Undo". Without a menu or a history the
// items stay as they are.
void VorbelMainWindow::updateEditMenuItems() {
    CommandHistory* commands = history();
    if (!editMenu_ || !commands)
        return;
    const std::string undo = commands->undoLabel();
    const std::string redo = commands->redoLabel();
    editMenu_->SetLabel(kUndo, undo.empty() ? wxGetTranslation("Undo")
                                            : wxGetTranslation("Undo") + " " + wxString::FromUTF8(undo.c_str()));
    editMenu_->SetLabel(kRedo, redo.empty() ? wxGetTranslation("Redo")
                                            : wxGetTranslation("Redo") + " " + wxString::FromUTF8(redo.c_str()));
    editMenu_->Enable(kUndo, commands->canUndo());
    editMenu_->Enable(kRedo, commands->canRedo());
}

void VorbelMainWindow::onMenuOpen(wxMenuEvent& event) {
    // Refreshing as the Edit menu opens means that commands need not update its labels themselves.
    // Skip lets other handlers see the event too.
    if (event.GetMenu() == editMenu_)
        updateEditMenuItems();
    event.Skip();
}

// Cut and copy share this path and differ in the mode, which must be a CutSelectionCommand::Mode
// value, and in the paste counter they leave behind.
void VorbelMainWindow::cutOrCopy(int mode, const char* label) {
    CommandHistory* commands = history();
    VorbelGroup* shown = canvas_ ? canvas_->shownGroup() : nullptr;
    // A shown group implies a canvas, so canvas_ is used below without another test.
    if (!commands || !shown)
        return;
    EditSelection selection;
    canvas_->collectSelection(selection);
    auto command = std::make_unique<CutSelectionCommand>(shown, selection, commands->context(),
                                                         static_cast<CutSelectionCommand::Mode>(mode));
    commands->submit(std::move(command));
    // Restarts the count that onPaste raises: the next paste is submitted with the counter at 0
    // after a cut and at 1 after a copy.
    if (EditorView* view = canvas_->editorView())
        view->setPasteCounter(mode == CutSelectionCommand::Cut ? 0 : 1);
    canvas_->updateEditItems();
}

void VorbelMainWindow::onCut(wxCommandEvent&) { cutOrCopy(CutSelectionCommand::Cut, "Cut Selection"); }
void VorbelMainWindow::onCopy(wxCommandEvent&) { cutOrCopy(CutSelectionCommand::Copy, "Copy Selection"); }

void VorbelMainWindow::onPaste(wxCommandEvent&) {
    CommandHistory* commands = history();
    VorbelGroup* shown = canvas_ ? canvas_->shownGroup() : nullptr;
    if (!commands || !shown)
        return;
    commands->submit(std::make_unique<PasteSelectionCommand>(shown, commands->context()));
    // Raised after the submit, so a copy followed by two pastes takes the counter from 1 to 2 and
    // then to 3.
    if (EditorView* view = canvas_->editorView())
        view->setPasteCounter(view->pasteCounter() + 1);
    canvas_->updateEditItems();
}

// Duplicates the selection by submitting a copy and a paste in a row. The copy has to come first,
// as it supplies what the paste inserts.
void VorbelMainWindow::onCopyPaste(wxCommandEvent&) {
    CommandHistory* commands = history();
    VorbelGroup* shown = canvas_ ? canvas_->shownGroup() : nullptr;
    if (!commands || !shown)
        return;
    EditSelection selection;
    canvas_->collectSelection(selection);
    // The copy leaves no undo step; the paste is the one.
    commands->submit(
        std::make_unique<CutSelectionCommand>(shown, selection, commands->context(), CutSelectionCommand::Copy),
        false);
    // Set between the two submits, so the paste starts from the same counter as one that follows
    // onCopy.
    EditorView* view = canvas_->editorView();
    if (view)
        view->setPasteCounter(1);
    commands->submit(std::make_unique<PasteSelectionCommand>(shown, commands->context()));
    canvas_->updateEditItems();
}

// Offers a key to the scene and tells whether it was taken. Menu commands use it to act as if the
// key had been pressed. A redraw is asked for through the instance's events, and just for a key
// that the scene handled.
bool VorbelMainWindow::forwardKey(int modifiers, int keyCode) {
    if (!canvas_ || !canvas_->sceneKey(modifiers, keyCode))
        return false;
    if (instance_)
        instance_->pushEvent(RedrawRequest, nullptr);
    return true;
}

// 127 is the toolkit's WXK_DELETE. A key the scene does not take is skipped, so that another
// handler may have the event.
void VorbelMainWindow::onDelete(wxCommandEvent& event) {
    if (!forwardKey(0, 127))
        event.Skip();
}

// Modifier 8 is Command, so the scene sees Command-A.
void VorbelMainWindow::onSelectAll(wxCommandEvent&) { forwardKey(8, 'A'); }

void VorbelMainWindow::onSceneMove(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kSceneLeft: forwardKey(0, WXK_LEFT); break;
    case kSceneRight: forwardKey(0, WXK_RIGHT); break;
    case kSceneUp: forwardKey(0, WXK_UP); break;
    case kSceneDown: forwardKey(0, WXK_DOWN); break;
    // Modifier 1 is Alt: zooming is Alt with Up or Down, while the plain arrows above move.
    case kZoomIn: forwardKey(1, WXK_UP); break;
    case kZoomOut: forwardKey(1, WXK_DOWN); break;
    default: break;
    }
}

void VorbelMainWindow::onSceneHome(wxCommandEvent&) { forwardKey(0, WXK_HOME); }
void VorbelMainWindow::onSceneUnselectAll(wxCommandEvent&) { forwardKey(0, WXK_ESCAPE); }
void VorbelMainWindow::onSceneParent(wxCommandEvent&) { forwardKey(0, WXK_TAB); }

// The canvas's answer is dropped, so a command that it does not offer passes without notice.
void VorbelMainWindow::forwardModuleCommand(int id) {
    if (canvas_)
        canvas_->moduleCommand(id);
}

void VorbelMainWindow::onSceneRename(wxCommandEvent&) { forwardModuleCommand(60000); }
void VorbelMainWindow::onMonitor(wxCommandEvent&) { forwardModuleCommand(60006); }
void VorbelMainWindow::onLocateSource(wxCommandEvent&) { forwardModuleCommand(60082); }
void VorbelMainWindow::onLocateTarget(wxCommandEvent&) { forwardModuleCommand(60083); }
void VorbelMainWindow::onGroupSelected(wxCommandEvent&) { forwardModuleCommand(60010); }
void VorbelMainWindow::onGroupProperties(wxCommandEvent&) { forwardModuleCommand(kGroupProperties); }
void VorbelMainWindow::onGroupParameters(wxCommandEvent&) { forwardModuleCommand(kGroupParameters); }
// Shifts the menu's own ids to the canvas's processing modes: 1059 becomes 31901, 1060 becomes
// 31902 and 1061 becomes 31903. The two ranges must keep this distance.
void VorbelMainWindow::onModeCommand(wxCommandEvent& event) { forwardModuleCommand(event.GetId() + 30842); }

void VorbelMainWindow::onFind(wxCommandEvent&) {
    TextEntryDialog dialog(this, wxGetTranslation("Name :"), wxGetTranslation("Highlight vorbel by name"), "");
    // The canvas is tested after the dialog has closed, as the modal loop handles other events
    // meanwhile.
    if (dialog.ShowModal() == wxID_OK && canvas_)
        canvas_->highlightByName(std::string(dialog.value.utf8_str()));
}

void VorbelMainWindow::onHideCables(wxCommandEvent& event) {
    if (!editMenu_ || !canvas_)
        return;
    wxMenuItem* item = editMenu_->FindItem(kHideCables);
    if (!item)
        return;
    // The state comes from the event, which carries the item's new check mark. The redraw follows
    // so that the change shows at once.
    canvas_->setHideCables(event.IsChecked());
    canvas_->redraw();
}

void VorbelMainWindow::updateParentButton() {
    if (!parentButton_)
        return;
    VorbelGroup* shown = canvas_ ? canvas_->shownGroup() : nullptr;
    // Off for a group without a parent and when no group is shown.
    parentButton_->Enable(shown && shown->getParentGroup() != nullptr);
}

bool VorbelMainWindow::parentButtonEnabled() const { return parentButton_ && parentButton_->IsEnabled(); }

void VorbelMainWindow::onParent(wxCommandEvent&) {
    VorbelGroup* shown = canvas_ ? canvas_->shownGroup() : nullptr;
    CommandHistory* commands = history();
    // Going up is submitted as a command to the history, not set on the canvas directly.
    if (shown && commands && shown->getParentGroup())
        commands->submit(std::make_unique<ChangeGroupCommand>(shown, shown->getParentGroup(), commands->context()));
    // Has to follow the submit, since it reads the shown group afresh to decide whether a further
    // parent exists.
    updateParentButton();
}

void VorbelMainWindow::onMediaPool(wxCommandEvent&) { showOrHideTool(mediaPoolWindow_); }
void VorbelMainWindow::onOSCServer(wxCommandEvent&) { showOrHideTool(oscServerWindow_); }
void VorbelMainWindow::onOSCClient(wxCommandEvent&) { showOrHideTool(oscClientWindow_); }
void VorbelMainWindow::onOSCMonitor(wxCommandEvent&) { showOrHideTool(oscMonitorWindow_); }
// Windows that other parts of the editor bring; nothing to show until then.
void VorbelMainWindow::onParameters(wxCommandEvent&) {
    // Made once and kept; the command shows and hides it.
    if (!parametersWindow_) {
        parametersWindow_ = new ParameterPoolGUI(this, wxDefaultPosition, wxSize(600, 600));
        parametersWindow_->SetAutoLayout(true);
        // Hidden first, so that the toggle below shows it on the first command, whatever state the
        // constructor left it in.
        parametersWindow_->Hide();
    }
    showOrHideTool(parametersWindow_);
}
void VorbelMainWindow::onGroupManager(wxCommandEvent&) { showOrHideTool(catalogWindow_); }
void VorbelMainWindow::onReWireDevices(wxCommandEvent&) {
    // Not a toggle like its neighbours: a repeated command brings the window to the front and does
    // not hide it.
    if (reWireWindow_) {
        reWireWindow_->Show(true);
        reWireWindow_->Raise();
    }
}
// The dialog gets null in place of a patchbay when there is no canvas or its window is of another
// class, as the cast then yields null.
void VorbelMainWindow::onPreferences(wxCommandEvent&) {
    // Apply has written whatever had to be written before the run ends.
    PrefDialog dialog(this, instance_, canvas_ ? dynamic_cast<Patchbay*>(canvas_->canvasWindow()) : nullptr);
    dialog.ShowModal();
}
// Takes a command without acting on it. As it does not skip the event, the command counts as
// handled.
void VorbelMainWindow::onNothing(wxCommandEvent&) {}

void VorbelMainWindow::onVorbelsTree(wxCommandEvent&) {
    // The palette is built on first use. It is tested again below because building may leave it
    // null.
    if (!palette_) {
        TraceLog::info("VorbelMainWindow::onVorbelsTree() palette in");
        buildPalette();
        TraceLog::info("VorbelMainWindow::buildGUI() onVorbelsTree out");
    }
    if (palette_)
        palette_->toggle();
}

// Like the two handlers below, this does nothing while no factory exists.
void VorbelMainWindow::onScanPlugins(wxCommandEvent&) {
    if (Factory* factory = Factory::get())
        factory->rebuildPluginFactories();
}

void VorbelMainWindow::onScanGroups(wxCommandEvent&) {
    if (Factory* factory = Factory::get())
        factory->rebuildGroups();
}

void VorbelMainWindow::onUpdatePluginsAndGroups(wxCommandEvent&) {
    if (Factory* factory = Factory::get())
        factory->updateFactories();
}

void VorbelMainWindow::onResetHistory(wxCommandEvent&) {
    wxConfigBase* config = toolkitConfig();
    // Stored and live history are cleared separately: the flush writes the deletion out at once,
    // and the palette then drops the entries it holds in memory.
    config->DeleteGroup("/History");
    config->Flush();
    if (palette_)
        palette_->clearHistory();
}

void VorbelMainWindow::onCascadeWindows(wxCommandEvent&) {
    int x = 0, y = 0;
    // Steps each visible window 20 pixels right and down: three of them land at (0,0), (20,20) and
    // (40,40). The main window and hidden ones are passed over and take no step.
    for (wxWindow* window : wxTopLevelWindows) {
        if (window == wxGetTopLevelParent(this) || !window->IsShown())
            continue;
        window->Move(x, y);
        x += 20;
        y += 20;
    }
}

void VorbelMainWindow::onTileWindows(wxCommandEvent&) {
    const wxSize screen = wxGetDisplaySize();
    int x = 0, y = 0, rowHeight = 0;
    for (wxWindow* window : wxTopLevelWindows) {
        if (window == wxGetTopLevelParent(this) || !window->IsShown())
            continue;
        const wxSize size = window->GetSize();
        // Starts a new row when the window would cross the right edge. On a screen 1000 wide,
        // windows of 600x400, 300x500 and 400x200 go to (0,0), (600,0) and (0,500), the row being
        // as high as its tallest window. The x > 0 test keeps a window wider than the screen at
        // the start of its row.
        if (x > 0 && x + size.GetWidth() > screen.GetWidth()) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        window->Move(x, y);
        x += size.GetWidth();
        rowHeight = std::max(rowHeight, size.GetHeight());
    }
}

// Skipping passes the event on, so that the default size handling still takes place.
void VorbelMainWindow::onSize(wxSizeEvent& event) { event.Skip(); }

} // namespace kestro
