/*
 * Connects the patchbay to the main window: palette drops, context menus, the command history and
 * the selection. TryBefore records press points ahead of the mouse handlers, and storeClickPoint
 * passes them on scaled, so that addModule can read them back as scene coordinates. A right click
 * queues showContextMenu, and the choice comes back through onMenu to menuCommand. Catalogue
 * changes from the factory just mark the menus stale, and an idle tick with no popup open rebuilds
 * them. What joinHistory lends to the command history must be taken back by leaveHistory before
 * the canvas dies.
 */
#include "gui/patchbay/PatchbayCanvas.h"

#include "editing/CommandHistory.h"
#include "editing/EditDialogs.h"
#include "editing/EditSelection.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/editing/WxClipboard.h"
#include "gui/groups/GroupPropertiesAsker.h"
#include "engine/factory/Factory.h"
#include "gui/mainwindow/PlainCanvas.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Scene.h"
#include "engine/module/Vorbel.h"

#include <wx/dnd.h>
#include <wx/menu.h>

namespace kestro {

namespace patchbay_canvas_adapter {

// A palette leaf dragged onto the canvas arrives as its type id.
class TypeIdDrop : public wxTextDropTarget {
public:
    explicit TypeIdDrop(PatchbayCanvas* canvas) : canvas_(canvas) {}
    // Returning false tells the drag source that the drop was refused, either for text that holds
    // no type id or for a module that could not be added.
    bool OnDropText(wxCoord x, wxCoord y, const wxString& text) override {
        const std::string typeId = PlainCanvas::typeIdFromDrop(std::string(text.utf8_str()));
        return !typeId.empty() && canvas_->addModuleAt(typeId, wxPoint(x, y));
    }

private:
    PatchbayCanvas* canvas_;
};

} // namespace patchbay_canvas_adapter

PatchbayCanvas::PatchbayCanvas(wxWindow* parent, VorbelInstance* owner, VorbelGroup* shown, const wxSize& size)
    : Patchbay(owner, shown, parent, wxID_ANY, wxPoint(0, 0), size),
      newCatalogue_(kNewFirst, kNewLast, itemId(60100), itemId(60101), "Too many vorbels, context menu will not work!"),
      replaceCatalogue_(kNewFirst, kNewLast, itemId(60102), itemId(60103),
                        "Too many replace Vorbels, contextual menu will not work") {
    SetMinSize(wxSize(100, 100));
    // Gives the scene the initial click_ of 100, 100, so a module added before any click has a
    // place to go.
    storeClickPoint();
    // The window takes ownership of the drop target and deletes it.
    SetDropTarget(new patchbay_canvas_adapter::TypeIdDrop(this));
    scene().infoSink = [this](const std::string& text) {
        if (VorbelMainWindow* window = mainWindow())
            window->showInfoText(text);
    };
    scene().groupEntered = [this](VorbelGroup*) {
        if (VorbelMainWindow* window = mainWindow())
            window->updateParentButton();
    };
    joinHistory();
    buildModuleMenu();
    buildBackgroundMenu();
    // One handler covers the whole id range of both menus; an item id outside it would do nothing
    // when chosen.
    Bind(wxEVT_MENU, &PatchbayCanvas::onMenu, this, kNewFirst, itemId(60103));
    if (Factory* factory = Factory::get())
        factory->addListener(this);
}

// Fills only the slots of the context that are empty, so whatever another owner put there stays.
// setInstance_, clipboard_ and dialogs_ record which ones came from here.
void PatchbayCanvas::joinHistory() {
    auto* history = instance() ? dynamic_cast<CommandHistory*>(instance()->getCommandProcessor()) : nullptr;
    if (!history)
        return;
    EditContext& context = history->context();
    if (!context.instance) {
        context.instance = instance();
        setInstance_ = true;
    }
    if (!context.clipboard) {
        clipboard_ = std::make_unique<WxClipboard>();
        context.clipboard = clipboard_.get();
    }
    if (!context.dialogs) {
        dialogs_ = std::make_unique<GroupPropertiesAsker>([this]() -> wxWindow* { return mainWindow(); });
        context.dialogs = dialogs_.get();
    }
}

// Each slot is cleared only if it still holds what this canvas put there. The context keeps raw
// pointers to clipboard_ and dialogs_, which would dangle once the canvas is destroyed. A second
// call finds nothing of its own left to clear.
void PatchbayCanvas::leaveHistory() {
    auto* history = instance() ? dynamic_cast<CommandHistory*>(instance()->getCommandProcessor()) : nullptr;
    if (history) {
        EditContext& context = history->context();
        if (setInstance_ && context.instance == instance())
            context.instance = nullptr;
        if (clipboard_ && context.clipboard == clipboard_.get())
            context.clipboard = nullptr;
        if (dialogs_ && context.dialogs == dialogs_.get())
            context.dialogs = nullptr;
    }
    setInstance_ = false;
}

void PatchbayCanvas::detach() {
    // Has to come before the base detach, because the history is reached through instance().
    leaveHistory();
    Patchbay::detach();
}

PatchbayCanvas::~PatchbayCanvas() {
    // The base destructor's call to detach no longer reaches this class's override, so the history
    // must be left here.
    leaveHistory();
    if (Factory* factory = Factory::getIfConstructed())
        factory->removeListener(this);
    scene().infoSink = nullptr;
    scene().groupEntered = nullptr;
}

VorbelMainWindow* PatchbayCanvas::mainWindow() const {
    for (wxWindow* at = GetParent(); at; at = at->GetParent())
        if (auto* window = dynamic_cast<VorbelMainWindow*>(at))
            return window;
    return nullptr;
}

// The argument is ignored: the main window works out the button's state itself.
void PatchbayCanvas::enableParentButton(bool) {
    if (VorbelMainWindow* window = mainWindow())
        window->updateParentButton();
}

void PatchbayCanvas::OnIdle(double elapsedMs) {
    Patchbay::OnIdle(elapsedMs);
    // Rebuilding waits while a popup is up, since its items may be the ones replaced. The flag is
    // cleared first, so a change reported during the rebuild is kept for the next tick.
    if (menusStale_ && !popupShowing_) {
        menusStale_ = false;
        rebuildModuleMenus();
    }
}

EditorCanvasMaker PatchbayCanvas::maker() {
    return [](wxWindow* parent, VorbelInstance* owner, VorbelGroup* shown, const wxSize& size,
              int) -> EditorCanvas* { return new PatchbayCanvas(parent, owner, shown, size); };
}

// Runs before the bound handlers, so click_ is current by the time they act. Right down, left up,
// right up opens no menu, because the left release clears rightPending_.
bool PatchbayCanvas::TryBefore(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN)
        click_ = static_cast<wxMouseEvent&>(event).GetPosition();
    if (type == wxEVT_RIGHT_DOWN)
        rightPending_ = true;
    else if (type == wxEVT_LEFT_UP)
        rightPending_ = false;
    else if (type == wxEVT_RIGHT_UP && rightPending_) {
        // A menu only for a right press and release with no left release
        // between them; shown once the patchbay has seen the release.
        rightPending_ = false;
        const wxPoint at = static_cast<wxMouseEvent&>(event).GetPosition();
        click_ = at;
        // CallAfter queues the popup until this event has been handled; opening it here would
        // block before the base class saw the release.
        CallAfter([this, at] { showContextMenu(at); });
    }
    return Patchbay::TryBefore(event);
}

void PatchbayCanvas::storeClickPoint() {
    const double s = scene().backingScale;
    setClickPosition(static_cast<std::int32_t>(click_.x * s), static_cast<std::int32_t>(click_.y * s));
}

void PatchbayCanvas::setGroup(VorbelGroup* group) {
    SceneEditor::setGroup(group);
    requestPaint();
}

void PatchbayCanvas::showContextMenu(const wxPoint& at) {
    popupShowing_ = true;
    storeClickPoint();
    wxMenu* menu = prepareContextMenu();
    // Recorded before the popup opens, because onMenu needs to know which menu an item id came
    // from.
    moduleMenuShown_ = menu == moduleMenu_.get();
    if (menu)
        PopupMenu(menu, at);
    needsRedraw = true;
    requestPaint();
    updateEditItems();
    popupShowing_ = false;
}

void PatchbayCanvas::onMenu(wxCommandEvent& event) { menuCommand(commandId(event.GetId(), moduleMenuShown_)); }

// The click is stored first because clickPoint works from the stored position. Afterwards it moves
// by dx, dy, whether or not the module was added: from 100, 100 with 20, 20 the next one goes to
// 120, 120.
bool PatchbayCanvas::addModule(const std::string& typeId, int dx, int dy) {
    storeClickPoint();
    float x = 0.0f, y = 0.0f;
    clickPoint(x, y);
    const bool added = PlainCanvas::addToGroup(instance(), shownGroup(), typeId, x, y, this);
    click_.x += dx;
    click_.y += dy;
    storeClickPoint();
    requestPaint();
    return added;
}

bool PatchbayCanvas::addModuleAt(const std::string& typeId, const wxPoint& point) {
    click_ = point;
    return addModule(typeId, 0, 0);
}

// A key the scene does not take returns false without a repaint. One it takes may have changed the
// shown group, so the parent button is refreshed too.
bool PatchbayCanvas::sceneKey(int modifiers, int keyCode) {
    // The main window's modifier mask is the scene's (1 Option, 8 Command).
    if (!scene().onKey(modifiers, keyCode))
        return false;
    requestPaint();
    if (VorbelMainWindow* window = mainWindow())
        window->updateParentButton();
    return true;
}

// Appends to out without clearing it. Selected objects that are neither box nor cable, such as the
// ports selected along with their box, are passed over.
void PatchbayCanvas::collectSelection(EditSelection& out) {
    std::vector<GLObject*> chosen;
    GLObject::collectSelected(&scene(), chosen);
    for (GLObject* object : chosen) {
        if (auto* body = dynamic_cast<Body*>(object))
            out.boxes.push_back({body->module->getUID(), static_cast<std::uint32_t>(body->side)});
        else if (auto* cable = dynamic_cast<Cable*>(object))
            out.cables.push_back(cable->link);
    }
}

void PatchbayCanvas::setHideCables(bool hide) {
    scene().hideCables = hide;
    requestPaint();
}

void PatchbayCanvas::highlightByName(const std::string& name) {
    scene().highlightByName(name);
    requestPaint();
}

} // namespace kestro
