/*
 * Adds the parameter context menu and wheel stepping to the native choice box, with a variant that
 * remembers its best size. A wheel step changes the selection and sends the same event as a pick
 * from the list, so handlers need no case of their own for it.
 */
#include "gui/controls/Choice.h"

#include "gui/actions/ParameterContextActions.h"

#include <map>

namespace kestro {

wxIMPLEMENT_DYNAMIC_CLASS(Choice, wxChoice);
wxIMPLEMENT_DYNAMIC_CLASS(CachedChoice, Choice);

wxBEGIN_EVENT_TABLE(Choice, wxChoice)
    EVT_CONTEXT_MENU(Choice::onContextMenu)
    EVT_MENU_RANGE(4000, 4003, Choice::onMenuCommand)
    EVT_MOUSEWHEEL(Choice::onMouseWheel)
wxEND_EVENT_TABLE()

namespace {

// Shared by all CachedChoice boxes and kept until the program ends; nothing here removes entries.
std::map<std::string, int>& cachedWidths() {
    static std::map<std::string, int> widths;
    return widths;
}
std::map<std::string, int>& cachedHeights() {
    static std::map<std::string, int> heights;
    return heights;
}

} // namespace

Choice::Choice(wxWindow* parent, wxWindowID id, const wxSize& size, int count, const wxString items[])
    : wxChoice(parent, id, wxDefaultPosition, size, count, items, 0, wxDefaultValidator, "choice") {
    SetFont(*wxSMALL_FONT);
}

void Choice::onContextMenu(wxContextMenuEvent& event) {
    popUpParameterContextMenu(this, ContextMenuKind::Choice, listener, event);
}

void Choice::onMenuCommand(wxCommandEvent& event) {
    double ignored = kNoChange;
    if (listener)
        runParameterContextAction(ContextMenuKind::Choice, listener, GetId(), event.GetId(), ignored);
}

void Choice::onMouseWheel(wxMouseEvent& event) {
    // Consumed: GTK's combo box would step by itself too.
    const int count = static_cast<int>(GetCount());
    // Checked before wheel_.take, so sideways movement does not count towards a step.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || count == 0)
        return;
    const int selection = GetSelection();
    const int steps = wheel_.take(event);
    int next = selection;
    // Only the sign counts: one event moves the selection by one item at most, up for positive
    // steps.
    if (steps * 0.1 > 0)
        next = selection - 1;
    else if (steps * 0.1 < 0)
        next = selection + 1;
    // At the last of 5 items, a step down gives 5, is cut to 4 and sends no event.
    next = std::max(0, std::min(count - 1, next));
    if (next == selection)
        return;
    // SetSelection sends no event by itself, so one is built below.
    SetSelection(next);
    wxCommandEvent selected(wxEVT_COMMAND_CHOICE_SELECTED, GetId());
    selected.SetEventObject(this);
    // Handlers read the new item from the event, as after a pick from the list.
    selected.SetInt(next);
    selected.SetString(GetString(static_cast<unsigned>(next)));
    GetEventHandler()->ProcessEvent(selected);
    Refresh();
}

CachedChoice::CachedChoice(wxWindow* parent, wxWindowID id, const wxSize& size, int count, const wxString items[])
    : Choice(parent, id, size, count, items) {}

// The first box measured under a cacheKey sets the size for all later ones with that key, so boxes
// sharing a key should have the same items and font. Width and height are stored together, so a
// width that is found has its height too.
wxSize CachedChoice::DoGetBestSize() const {
    auto& widths = cachedWidths();
    auto& heights = cachedHeights();
    if (const auto it = widths.find(cacheKey); it != widths.end())
        return wxSize(it->second, heights[cacheKey]);
    const wxSize best = Choice::DoGetBestSize();
    widths[cacheKey] = best.GetWidth();
    heights[cacheKey] = best.GetHeight();
    return best;
}

} // namespace kestro
