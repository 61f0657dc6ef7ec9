/*
 * Prompts for a text, a floating-point number or a 32-bit integer in a one-line field. Each
 * transfer to the window selects the whole text, so typing replaces it. On OK the inherited
 * handler calls takeValue, which the number dialogs override to parse into their own value. That
 * member hides the base's text value, which keeps the initial text there.
 */
#include "gui/dialogs/SelectedTextEntryDialog.h"

#include "engine/util/StringUtils.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace kestro {

bool SelectedTextEntryDialog::TransferDataToWindow() {
    const bool ok = TextEntryDialog::TransferDataToWindow();
    textCtrl->SetEditable(true);
    textCtrl->SelectAll();
    return ok;
}

wxString SelectedDoubleEntryDialog::format(double v) {
    std::string text;
    KDoubleToString(text, false, v);
    return wxString::FromUTF8(text);
}

bool SelectedDoubleEntryDialog::parse(const wxString& text, double& out) {
    double parsed = 0.0;
    const std::string narrow(text.mb_str());
    if (!KStringToDouble(narrow.c_str(), parsed))
        return false;
    out = parsed;
    return true;
}

SelectedDoubleEntryDialog::SelectedDoubleEntryDialog(const wxString& message, const wxString& title, double initial)
    : SelectedTextEntryDialog(nullptr, message, title, format(initial)), value(initial) {}

void SelectedDoubleEntryDialog::takeValue() { parse(textCtrl->GetValue(), value); }

bool SelectedIntegerEntryDialog::parse(const wxString& text, std::int32_t& out) {
    const std::string narrow(text.mb_str());
    if (narrow.empty())
        return false;
    // strtol sets errno on overflow but does not reset it on success, so an older ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(narrow.c_str(), &end, 10);
    // "12x" fails at the x. 2147483648 fits a 64-bit long without ERANGE, so the 32-bit limits are
    // tested too.
    if (end == narrow.c_str() || errno == ERANGE || *end != '\0' || parsed < std::numeric_limits<std::int32_t>::min() ||
        parsed > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(parsed);
    return true;
}

SelectedIntegerEntryDialog::SelectedIntegerEntryDialog(const wxString& message, const wxString& title)
    : SelectedTextEntryDialog(nullptr, message, title, "16") {}

void SelectedIntegerEntryDialog::takeValue() { parse(textCtrl->GetValue(), value); }

} // namespace kestro
