/*
 * Shows a message in a modal dialog on the main thread, returning once it is dismissed, and hands
 * it to a headless box on any other thread.
 */
#include "gui/toolkit/WxMessageBox.h"

#include "engine/files/HeadlessMessageBox.h"

#include <wx/msgdlg.h>
#include <wx/thread.h>

namespace kestro {

void WxMessageBox::show(const std::string& caption, const std::string& text, int kind) {
    if (!wxIsMainThread()) {
        HeadlessMessageBox().show(caption, text, kind);
        return;
    }
    // A kind that is neither error nor information gets no icon.
    const long icon = kind == kMessageError         ? wxICON_ERROR
                      : kind == kMessageInformation ? wxICON_INFORMATION
                                                    : wxICON_NONE;
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                           wxOK | icon | wxCENTRE);
    dialog.ShowModal();
}

} // namespace kestro
