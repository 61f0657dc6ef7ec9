#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/MonitorGUI.h"

#include <wx/panel.h>

#include <cstdint>
#include <vector>

namespace kestro {

class Vorbel;

// The panel of the level meter module: per input channel a meter, a clip
// light, the held peak and the last value, read from the module's input
// records on the idle tick. The module registers the panel for idle calls
// after making it; the panel leaves them when it goes. GUI thread.
class AudioLevelMeterGUI : public ContainedGUI, public wxPanel, public GuiIdleListener {
public:
    AudioLevelMeterGUI(Vorbel& module, wxWindow* parent);
    ~AudioLevelMeterGUI() override;

    void OnIdle(double elapsedMs) override;
    void moduleGoing() override;

    // Tests.
    const std::vector<AudioColumn>& columns() const { return columns_; }

private:
    Vorbel* module_;
    std::vector<AudioColumn> columns_;
};

} // namespace kestro
