/*
 * Opens a progress box with no parent window, reading title and message as UTF-8 and adding its
 * fixed style bits to the caller's.
 */
#include "gui/dialogs/ProgressListenerDialog.h"

ProgressListenerDialog::ProgressListenerDialog(const std::string& title, const std::string& message, int maximum,
                                               int style)
    : wxGenericProgressDialog(wxString::FromUTF8(title), wxString::FromUTF8(message), maximum, nullptr,
                              style | wxPD_CAN_ABORT | wxPD_AUTO_HIDE) {}
