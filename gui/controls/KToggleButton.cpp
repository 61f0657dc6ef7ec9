/*
 * Builds a toggle whose two images carry different texts, with room for the wider one.
 */
#include "gui/controls/KToggleButton.h"

#include <algorithm>

namespace kestro {

KToggleButton::KToggleButton(wxWindow* parent, wxWindowID id, const wxString& off, const wxString& on)
    : KButton(parent, id, off, true), offLabel(off), onLabel(on) {
    int offW = 0, offH = 0, onW = 0, onH = 0;
    measure(offLabel, offW, offH);
    measure(onLabel, onW, onH);
    sizeFromText(std::max(offW, onW), std::min(offH, onH));
    const wxSize size = GetSize();
    SetMinSize(size);
    SetInitialSize(size);
    makeImages();
    // renderImage draws the current label, so each text is set just before its image. The off text
    // comes last and remains the window's label.
    SetLabel(onLabel);
    renderImage(kDown);
    SetLabel(offLabel);
    renderImage(kUp);
}

} // namespace kestro
