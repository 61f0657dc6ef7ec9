/*
 * Moves byte strings to and from the system clipboard, mapping each byte to the character of the
 * same number. Every method opens the clipboard and, if that succeeds, closes it before returning.
 */
#include "gui/editing/WxClipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/strconv.h>

namespace kestro {

bool WxClipboard::setText(const std::string& text) {
    if (!wxTheClipboard->Open())
        return false;
    const wxString wide(text.data(), wxConvISO8859_1, text.size());
    // The clipboard takes ownership of the data object, so it is not deleted here.
    const bool ok = wxTheClipboard->SetData(new wxTextDataObject(wide));
    wxTheClipboard->Close();
    return ok;
}

bool WxClipboard::getText(std::string& text) {
    if (!wxTheClipboard->Open())
        return false;
    bool ok = false;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            const wxString wide = data.GetText();
            // Characters beyond Latin-1 have no place in a selection
            // document; they become '?'.
            text.clear();
            text.reserve(wide.length());
            // é (233) comes back as the single byte 0xE9, while € (0x20AC) is out of range.
            for (wxUniChar c : wide)
                text += c.GetValue() < 256 ? static_cast<char>(c.GetValue()) : '?';
            ok = true;
        }
    }
    wxTheClipboard->Close();
    return ok;
}

void WxClipboard::clear() {
    if (!wxTheClipboard->Open())
        return;
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
}

} // namespace kestro
