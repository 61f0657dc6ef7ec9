#pragma once

#include "engine/files/MessageBox.h"

namespace kestro {

// Stands in for the message box where there is no display: writes the
// message to the log as an information line and returns at once, as if
// the user had pressed OK.
class HeadlessMessageBox : public MessageBox {
public:
    void show(const std::string& caption, const std::string& text, int kind) override;
};

} // namespace kestro
