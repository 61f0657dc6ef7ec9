#include "gui/panels/ModulePanels.h"

#include "gui/controls/KToolBar.h"
#include "gui/panels/ClipGUI.h"
#include "gui/panels/CounterGUI.h"
#include "gui/panels/EnvelopeGUI.h"
#include "gui/panels/GraphGUI2.h"
#include "gui/panels/MIDIGraphGUI.h"
#include "gui/panels/MIDIRemapperGUI.h"
#include "gui/panels/MatrixMixerGUI.h"
#include "gui/panels/MixerGUI.h"
#include "gui/panels/PluginDeviceGUI.h"
#include "modules/basic/Clip.h"
#include "modules/basic/Counter.h"
#include "modules/envelopes/Envelope.h"
#include "modules/filters/FIRTable.h"
#include "modules/midi/MIDIGraphRemapper.h"
#include "modules/midi/MIDIMultiRemapper.h"
#include "modules/mixers/Mixer.h"
#include "modules/routing/MatrixMixer.h"
#include "plugin/device/PluginDevice.h"

namespace kestro {

KToolBar* secondToolBar(wxWindow* frame) {
    return frame ? dynamic_cast<KToolBar*>(wxWindow::FindWindowByName("secondToolBar", frame)) : nullptr;
}

wxWindow* makeModulePanel(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId) {
    if (auto* mixer = dynamic_cast<Mixer*>(&module))
        return new MixerGUI(parent, *mixer, statusFrame, firstId);
    if (auto* envelope = dynamic_cast<Envelope*>(&module))
        return new EnvelopeGUI(parent, *envelope, firstId);
    if (auto* matrix = dynamic_cast<MatrixMixer*>(&module))
        return new MatrixMixerGUI(parent, *matrix, statusFrame, firstId);
    if (dynamic_cast<FIRTable*>(&module))
        return new GraphGUI2(parent, module, statusFrame, firstId, FIRTable::kPoints);
    if (auto* remapper = dynamic_cast<MIDIMultiRemapper*>(&module))
        return new MIDIRemapperGUI(parent, module, firstId, remapper->tableSize(), remapper->hasOctaveLink() ? 1 : 0,
                                   secondToolBar(statusFrame));
    if (dynamic_cast<MIDIGraphRemapper*>(&module))
        return new MIDIGraphGUI(parent, module, statusFrame);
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
