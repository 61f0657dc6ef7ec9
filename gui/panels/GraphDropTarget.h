#pragma once

#include <wx/dnd.h>

#include <string>

namespace kestro {

class SpectralUsingGraph;

// Takes a spectrum dropped in the private format (one number per bin,
// each followed by ";") into the module's curve 0. Numbers that are not
// finite leave their bin alone; the others are held to the module's range.
// GUI thread; the module outlives the target.
class GraphDropTarget : public wxDropTarget {
public:
    explicit GraphDropTarget(SpectralUsingGraph& module);

    // The private format of dragged spectra.
    static const wxDataFormat& spectrumFormat();

    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
    // Also for tests: the text as dropped. True when taken.
    bool OnDropText(wxCoord x, wxCoord y, const std::string& text);

private:
    SpectralUsingGraph& module_;
};

} // namespace kestro
