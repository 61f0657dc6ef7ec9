#pragma once

#include "editing/Clipboard.h"

#include <string>

namespace kestro {

// The system clipboard through the toolkit. Selection documents are
// ISO-8859-1: the text goes to the clipboard and comes back as Latin-1,
// not through the locale's conversion (which drops it under UTF-8).
//
// GUI thread only.
class WxClipboard : public Clipboard {
public:
    bool setText(const std::string& text) override;
    bool getText(std::string& text) override;
    void clear() override;
};

} // namespace kestro
