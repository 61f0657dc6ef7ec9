#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/MonitorGUI.h"

#include <wx/panel.h>

#include <cstdint>
#include <vector>

namespace kestro {

class AudioLevelMeter;
class Vorbel;

// The panel of the level meter module: per input channel a meter, a clip
// light, the held peak and the last value, read on the idle tick from the
// meter's own records, never the port records a monitor window takes (on
// another module: its input records). The module registers the panel for
// idle calls after making it; the panel leaves them when it goes. GUI
// thread.
class AudioLevelMeterGUI : public ContainedGUI, public wxPanel, public GuiIdleListener {
public:
    AudioLevelMeterGUI(Vorbel& module, wxWindow* parent);
    ~AudioLevelMeterGUI() override;

    void OnIdle(double elapsedMs) override;
    void moduleGoing() override;

    // Tests.
    const std::vector<AudioColumn>& columns() const { return columns_; }

private:
    PortMeter* record(std::uint32_t k);

    Vorbel* module_;
    AudioLevelMeter* levelMeter_ = nullptr;
    std::vector<AudioColumn> columns_;
};

} // namespace kestro
