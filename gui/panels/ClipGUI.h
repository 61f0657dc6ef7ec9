#pragma once

#include "gui/panels/BoundBoxesPanel.h"

namespace kestro {

class Clip;

// Clip's panel: "Lower Bound" and "Higher Bound" as typed numbers ("0,5"
// is 0.5), stored at single precision; a bound that would meet or cross
// the other is refused. GUI thread.
class ClipGUI : public BoundBoxesPanel {
public:
    ClipGUI(wxWindow* parent, Clip& clip, int firstId);

protected:
    bool commit(int which, const std::string& text) override;
    std::string shown(int which) override;
};

} // namespace kestro
