#include "gui/panels/ModulePanels.h"

#include "gui/panels/ClipGUI.h"
#include "gui/panels/CounterGUI.h"
#include "gui/panels/EnvelopeGUI.h"
#include "gui/panels/MixerGUI.h"
#include "gui/panels/PluginDeviceGUI.h"
#include "modules/basic/Clip.h"
#include "modules/basic/Counter.h"
#include "modules/envelopes/Envelope.h"
#include "modules/mixers/Mixer.h"
#include "plugin/device/PluginDevice.h"

namespace kestro {

wxWindow* makeModulePanel(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId) {
    if (auto* mixer = dynamic_cast<Mixer*>(&module))
        return new MixerGUI(parent, *mixer, statusFrame, firstId);
    if (auto* envelope = dynamic_cast<Envelope*>(&module))
        return new EnvelopeGUI(parent, *envelope, firstId);
    if (auto* clip = dynamic_cast<Clip*>(&module))
        return new ClipGUI(parent, *clip, firstId);
    if (auto* counter = dynamic_cast<Counter*>(&module))
        return new CounterGUI(parent, *counter, firstId);
    // The device with latency and tail inputs has no window.
    if (auto* device = dynamic_cast<PluginDevice*>(&module); device && !device->hasLatencyTailInputs())
        return new PluginDeviceGUI(parent, *device, firstId);
    return nullptr;
}

} // namespace kestro
