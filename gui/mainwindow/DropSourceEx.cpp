/*
 * Renders a drag's label into the icon that wxDropSource shows, measuring the text on a throwaway
 * bitmap before the real one can be sized.
 */
#include "gui/mainwindow/DropSourceEx.h"

#include <wx/dcmemory.h>

namespace kestro {

wxIcon DropSourceEx::labelIcon(const std::string& label) {
    const wxString text = wxString::FromAscii(label.c_str());
    wxBitmap measure(1, 1);
    wxMemoryDC probe(measure);
    probe.SetFont(*wxNORMAL_FONT);
    // An empty label measures 0, and a bitmap needs a positive width.
    const int width = std::max(1, probe.GetTextExtent(text).GetWidth());
    probe.SelectObject(wxNullBitmap);
    wxBitmap bitmap(width, 64, 32);
    {
        // The scope ends this DC, which releases the bitmap before the icon copies it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetFont(*wxNORMAL_FONT);
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(text, 0, 0);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}

DropSourceEx::DropSourceEx(wxWindow* source, const std::string& label)
    : wxDropSource(source, labelIcon(label), labelIcon(label), wxNullIcon), label_(label) {}

} // namespace kestro
