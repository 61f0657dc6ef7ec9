#pragma once

#include "gui/panels/BoundBoxesPanel.h"

namespace kestro {

class Counter;

// Counter's panel: "Min Value" and "Max Value" as whole numbers; a bound
// that would meet or cross the other is refused. GUI thread.
class CounterGUI : public BoundBoxesPanel {
public:
    CounterGUI(wxWindow* parent, Counter& counter, int firstId);
    ~CounterGUI() override;

protected:
    bool commit(int which, const std::string& text) override;
    std::string shown(int which) override;
};

} // namespace kestro
