#pragma once

#include "engine/files/MessageBox.h"

namespace kestro {

// The message box as the toolkit shows it: a modal wxMessageDialog without
// a parent window, with the caption given, one OK button and the icon of
// the kind. It writes nothing to the log itself (showMessage logs an error
// before the box shows).
//
// WxToolkit installs it when wxWidgets has started and takes it out again
// before the clean-up. GUI thread; a call from any other thread is written
// to the log the way the headless box does, since no window may open there.
class WxMessageBox : public MessageBox {
public:
    void show(const std::string& caption, const std::string& text, int kind) override;
};

} // namespace kestro
