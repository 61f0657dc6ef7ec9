#include "gui/au/ResizeWindowKeepingTop.h"

#include <wx/window.h>

namespace kestro {

void resizeWindowKeepingTop(wxWindow* window, int width, int height) {
    if (!window)
        return;
    const wxPoint at = window->GetPosition();
    // Children laid out by hand stay as they are while the frame changes.
    const bool autoLayout = window->GetAutoLayout();
    window->SetAutoLayout(false);
    window->SetClientSize(width, height);
    window->Move(at);
    window->SetAutoLayout(autoLayout);
}

} // namespace kestro
