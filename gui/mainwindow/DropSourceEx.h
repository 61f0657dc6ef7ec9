#pragma once

#include <wx/dnd.h>

#include <string>

namespace kestro {

// A drag whose icon is its label drawn as text (text width x 64 pixels).
//
// GUI thread only.
class DropSourceEx : public wxDropSource {
public:
    DropSourceEx(wxWindow* source, const std::string& label);

    const std::string& label() const { return label_; }
    // The drag icon of label.
    static wxIcon labelIcon(const std::string& label);

private:
    std::string label_;
};

} // namespace kestro
