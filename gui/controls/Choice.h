#pragma once

#include "gui/controls/WheelSteps.h"

#include <wx/choice.h>

#include <string>

namespace kestro {

class ControlListener;

// The native choice with the parameter context menu and wheel stepping:
// one item per event, clamped, nothing sent at the ends.
class Choice : public wxChoice {
public:
    Choice() = default;
    Choice(wxWindow* parent, wxWindowID id, const wxSize& size, int count, const wxString items[]);

    ControlListener* listener = nullptr;

protected:
    void onContextMenu(wxContextMenuEvent& event);
    void onMenuCommand(wxCommandEvent& event);
    void onMouseWheel(wxMouseEvent& event);

    WheelSteps wheel_;

    wxDECLARE_DYNAMIC_CLASS(Choice);
    wxDECLARE_EVENT_TABLE();
};

// A choice whose best size is measured once per cacheKey for the process.
class CachedChoice : public Choice {
public:
    CachedChoice() = default;
    CachedChoice(wxWindow* parent, wxWindowID id, const wxSize& size, int count, const wxString items[]);

    std::string cacheKey;

protected:
    wxSize DoGetBestSize() const override;

    wxDECLARE_DYNAMIC_CLASS(CachedChoice);
};

} // namespace kestro
