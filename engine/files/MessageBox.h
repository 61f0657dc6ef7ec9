#pragma once

#include <string>

namespace kestro {

inline constexpr char kMessageCaption[] = "Kestro Vorbel Plugin";

// Kinds of showMessage; any other number is a plain message.
enum MessageKind { kMessageError = 0, kMessageInformation = 1 };

// The modal message box. The engine never opens windows itself: the GUI
// installs its box at start-up; until then HeadlessMessageBox stands in.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    // GUI thread. Modal, without a parent window; returns when closed.
    // kind: kMessageError (error icon), kMessageInformation (information
    // icon), anything else (no icon); one OK button.
    virtual void show(const std::string& caption, const std::string& text, int kind) = 0;
};

// Not owned; null restores the headless box. Set at start-up or in tests,
// while no message is shown.
void setMessageBox(MessageBox* box);
MessageBox& messageBox();

// Shows text in the installed box with the caption kMessageCaption. An
// error is first written to the log as an error line. GUI thread.
void showMessage(const std::string& text, int kind);

} // namespace kestro
