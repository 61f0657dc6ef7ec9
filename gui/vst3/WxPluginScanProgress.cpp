/*
 * Shows the progress of a plug-in scan in a dialog that exists only between start and finish; a
 * null dialog_ marks the idle state, in which step and finish do nothing.
 */
#include "gui/vst3/WxPluginScanProgress.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <climits>

namespace kestro {

WxPluginScanProgress::~WxPluginScanProgress() { finish(); }

void WxPluginScanProgress::start(const std::string& title, const std::string& message, std::size_t maximum) {
    // A second start without a finish replaces the earlier dialog instead of leaking it.
    finish();
    // After the toolkit's clean-up no window can be made.
    if (!wxTheApp)
        return;
    // Clamped before the cast to int: a maximum of 0 becomes 1, and one above INT_MAX becomes
    // INT_MAX.
    const int range = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(maximum, 1), INT_MAX));
    dialog_ = new wxProgressDialog(wxGetTranslation(wxString::FromUTF8(title)),
                                   wxGetTranslation(wxString::FromUTF8(message)), range, nullptr,
                                   wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    // The dialog fits itself to each new message: never below its size.
    dialog_->SetMinSize(wxSize(600, 180));
    dialog_->SetSize(600, 180);
    dialog_->Show();
}

void WxPluginScanProgress::step(std::size_t index, const std::string& message) {
    if (!dialog_)
        return;
    // With a range of 10, index 12 is shown as 10; the toolkit accepts no value beyond the range.
    const int value = static_cast<int>(std::min<std::size_t>(index, static_cast<std::size_t>(dialog_->GetRange())));
    dialog_->Update(value, wxString::FromUTF8(message));
}

void WxPluginScanProgress::finish() {
    if (!dialog_)
        return;
    dialog_->Hide();
    delete dialog_;
    dialog_ = nullptr;
}

} // namespace kestro
