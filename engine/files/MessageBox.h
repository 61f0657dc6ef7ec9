#pragma once

#include <string>

namespace kestro {

enum MessageKind : int { MessageError = 0, MessageInformation = 1 };

// Shows a message to the user. The GUI installs a presenter that opens a
// modal box with the caption "Kestro Vorbel Plugin"; without one, a headless
// presenter writes the message to the log instead.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // GUI thread; returns when the user closed the message.
    virtual void present(const std::string& text, int kind) = 0;

    // Not owned; null restores the headless presenter. Set at start-up.
    static void install(MessagePresenter* presenter);
    static MessagePresenter& current();
};

// Kind 0 (error) is first written to the log as an error line; kind 1 is
// information, any other kind a plain message. GUI thread.
void showMessage(const std::string& text, int kind);

} // namespace kestro
