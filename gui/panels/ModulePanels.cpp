/*
 * Picks the panel class for a module from the module's run-time type and builds it.
 * makeModulePanel runs a chain of dynamic_cast tests in which the first match wins, and hands the
 * new panel its parent, the module and, where the panel takes them, the status frame, the first
 * control id and the second tool bar. The tool bar is looked up by window name under the status
 * frame. No match gives null.
 */
#include "gui/panels/ModulePanels.h"

#include "gui/controls/KToolBar.h"
#include "gui/panels/AudioFileLooper2GUI.h"
#include "gui/panels/AudioFileStreamerGUI.h"
#include "gui/panels/AudioLevelMeterGUI.h"
#include "gui/panels/MIDIMonitorGUI.h"
#include "engine/instance/VorbelContext.h"
#include "modules/monitors/AudioLevelMeter.h"
#include "modules/monitors/EventMonitor.h"
#include "modules/monitors/WaveViewer.h"
#include "gui/panels/ClipGUI.h"
#include "gui/panels/CommentGUI.h"
#include "gui/panels/CounterGUI.h"
#include "gui/panels/EnvelopeGUI.h"
#include "gui/panels/GateTriggerSeqGUI.h"
#include "gui/panels/GraphGUI.h"
#include "gui/panels/GraphGUI2.h"
#include "gui/panels/KeyStrokeGUI.h"
#include "gui/panels/LFSRGUI.h"
#include "gui/panels/MIDIFilePlayerGUI.h"
#include "gui/panels/MIDIFilterGUI.h"
#include "gui/panels/MIDIGraphGUI.h"
#include "gui/panels/MIDIRemapperGUI.h"
#include "gui/panels/MIDIParticleArpegiatorGUI.h"
#include "gui/panels/MIDIStepSequencerGUI.h"
#include "gui/panels/MapGUI.h"
#include "gui/panels/MatrixGUI2.h"
#include "gui/panels/MatrixMixerGUI.h"
#include "gui/panels/MatrixSequencerGUI.h"
#include "gui/panels/MixerGUI.h"
#include "gui/panels/ParameterModulatorGUI.h"
#include "gui/panels/PluginDeviceGUI.h"
#include "gui/panels/SpectralDisplayGraphGUI.h"
#include "gui/panels/SpectralEditorGraphGUI.h"
#include "gui/panels/SpectralGraphGUI.h"
#include "gui/panels/SyncTransportGUI.h"
#include "gui/panels/VariableGUI.h"
#include "gui/panels/VariablesMultiGUI.h"
#include "gui/panels/WaveViewContained.h"
#include "gui/panels/XYGUI.h"
#include "modules/audiofile/AudioFileLooper2.h"
#include "modules/audiofile/AudioFileStreamer.h"
#include "modules/basic/Clip.h"
#include "modules/basic/Counter.h"
#include "modules/basic/LFSR.h"
#include "modules/control/KeyStroke.h"
#include "modules/control/MatrixSequencer.h"
#include "modules/control/ParameterModulator.h"
#include "modules/control/XY.h"
#include "modules/envelopes/Envelope.h"
#include "modules/filters/FIRTable.h"
#include "modules/midi/MIDIAftertouchFilter.h"
#include "modules/midi/MIDICCFilter.h"
#include "modules/midi/MIDIChannelFilter.h"
#include "modules/midi/MIDIChannelPressureFilter.h"
#include "modules/midi/MIDIGraphRemapper.h"
#include "modules/midi/MIDIMultiRemapper.h"
#include "modules/midi/MIDINoteFilter.h"
#include "modules/midi/MIDIPCFilter.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "modules/mixers/Mixer.h"
#include "modules/routing/BasicAudioBuffer2.h"
#include "modules/routing/Matrix2.h"
#include "modules/routing/MatrixMixer.h"
#include "modules/routing/VorbelComment.h"
#include "modules/spectral/SpectralGraphAnalyzer.h"
#include "modules/spectral/SpectralGraphEditor.h"
#include "modules/spectral/SpectralVariable.h"
#include "modules/stepseq/MIDIParticleArpegiator.h"
#include "modules/stepseq/MIDIStepSequencer.h"
#include "modules/sync/SyncTransport.h"
#include "modules/triggers/GateTriggerSequencer.h"
#include "modules/values/LookupTable.h"
#include "modules/values/MapModule.h"
#include "modules/values/Variable.h"
#include "modules/values/VariablesMulti.h"
#include "plugin/device/PluginDevice.h"

namespace kestro {

// FindWindowByName with a null parent would search all top-level windows, so a null frame is
// answered first. The cast gives null both when nothing has the name and when the window found is
// of another type.
KToolBar* secondToolBar(wxWindow* frame) {
    return frame ? dynamic_cast<KToolBar*>(wxWindow::FindWindowByName("secondToolBar", frame)) : nullptr;
}

namespace {
namespace module_panels {

// Item and extra rows of the check-list filters; false for other modules.
bool filterRows(Vorbel& module, int& items, int& extras) {
    // The outputs are set before the type is known, so after false they hold 128 and 1 and mean
    // nothing. A channel filter ends with 16 and 0, a channel pressure filter with 16 and 1, and
    // the four types tested last with 128 and 1.
    items = 128;
    extras = 1;
    // The comma joins both assignments into one statement, so the else below still belongs to this
    // if; splitting them needs braces.
    if (dynamic_cast<MIDIChannelFilter*>(&module))
        items = 16, extras = 0;
    else if (dynamic_cast<MIDIChannelPressureFilter*>(&module))
        items = 16;
    else if (!dynamic_cast<MIDIAftertouchFilter*>(&module) && !dynamic_cast<MIDICCFilter*>(&module) &&
             !dynamic_cast<MIDINoteFilter*>(&module) && !dynamic_cast<MIDIPCFilter*>(&module))
        return false;
    return true;
}

} // namespace module_panels
} // namespace

// The order of the tests is part of the result: if one tested class derives from another, the
// derived one has to be tested first, or its base's panel is made instead. As wx child windows the
// panels belong to parent, which deletes them when it is destroyed, so the caller doesn't own the
// result.
wxWindow* makeModulePanel(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId) {
    int items = 0;
    int extras = 0;
    // Runs before the other tests; items and extras are used just when it returns true.
    if (module_panels::filterRows(module, items, extras))
        return new MIDIFilterGUI(parent, module, firstId, items, extras, secondToolBar(statusFrame));
    if (auto* mixer = dynamic_cast<Mixer*>(&module))
        return new MixerGUI(parent, *mixer, statusFrame, firstId);
    if (auto* envelope = dynamic_cast<Envelope*>(&module))
        return new EnvelopeGUI(parent, *envelope, firstId);
    if (auto* matrix = dynamic_cast<MatrixMixer*>(&module))
        return new MatrixMixerGUI(parent, *matrix, statusFrame, firstId);
    // FIRTable's point count is a constant of the class, so the cast pointer isn't needed;
    // LookupTable below asks the object for its count.
    if (dynamic_cast<FIRTable*>(&module))
        return new GraphGUI2(parent, module, statusFrame, firstId, FIRTable::kPoints);
    // The table size and the octave link come from the remapper itself, so one panel class serves
    // remappers that differ in them. The link is passed as 1 or 0.
    if (auto* remapper = dynamic_cast<MIDIMultiRemapper*>(&module))
        return new MIDIRemapperGUI(parent, module, firstId, remapper->tableSize(), remapper->hasOctaveLink() ? 1 : 0,
                                   secondToolBar(statusFrame));
    // This panel is not given firstId, so its control ids don't come from the caller's range.
    if (dynamic_cast<MIDIGraphRemapper*>(&module))
        return new MIDIGraphGUI(parent, module, statusFrame);
    // sequencer is scoped to its own if, which is why three tests here can use the name for
    // different types.
    if (auto* sequencer = dynamic_cast<MatrixSequencer*>(&module))
        return new MatrixSequencerGUI(parent, *sequencer, statusFrame, firstId);
    if (auto* modulator = dynamic_cast<ParameterModulator*>(&module))
        return new ParameterModulatorGUI(parent, *modulator, firstId);
    if (auto* xy = dynamic_cast<XY*>(&module))
        return new XYGUI(parent, *xy, statusFrame, firstId);
    if (auto* keys = dynamic_cast<KeyStroke*>(&module))
        return new KeyStrokeGUI(parent, *keys, statusFrame, firstId);
    if (auto* clip = dynamic_cast<Clip*>(&module))
        return new ClipGUI(parent, *clip, firstId);
    if (auto* counter = dynamic_cast<Counter*>(&module))
        return new CounterGUI(parent, *counter, firstId);
    if (auto* lfsr = dynamic_cast<LFSR*>(&module))
        return new LFSRGUI(parent, *lfsr, firstId);
    if (auto* sequencer = dynamic_cast<GateTriggerSequencer*>(&module))
        return new GateTriggerSeqGUI(parent, *sequencer, firstId);
    if (auto* transport = dynamic_cast<SyncTransport*>(&module))
        return new SyncTransportGUI(parent, *transport, statusFrame, firstId);
    if (auto* player = dynamic_cast<AudioFileStreamer*>(&module))
        return new AudioFileStreamerGUI(parent, *player, statusFrame, firstId);
    // Its controls take the ids after a new window's counter, 221 to 232.
    if (auto* sequencer = dynamic_cast<MIDIStepSequencer*>(&module))
        return new MIDIStepSequencerGUI(parent, *sequencer, statusFrame);
    if (auto* arpeggiator = dynamic_cast<MIDIParticleArpegiator*>(&module))
        return new MIDIParticleArpegiatorGUI(parent, *arpeggiator, statusFrame, firstId);
    if (auto* player = dynamic_cast<MIDIFilePlayer*>(&module))
        return new MIDIFilePlayerGUI(parent, *player, statusFrame, firstId);
    if (auto* looper = dynamic_cast<AudioFileLooper2*>(&module))
        return new AudioFileLooper2GUI(parent, *looper, statusFrame, firstId);
    if (auto* matrix = dynamic_cast<Matrix2*>(&module))
        return new MatrixGUI2(parent, *matrix, firstId);
    if (auto* comment = dynamic_cast<VorbelComment*>(&module))
        return new CommentGUI(parent, *comment, firstId);
    // The fourth and fifth arguments repeat the buffer and its provider; WaveViewer below uses the
    // same panel with null in both places.
    if (auto* buffer = dynamic_cast<BasicAudioBuffer2*>(&module))
        return new WaveViewContained(parent, buffer->provider(), buffer, buffer, buffer->provider(), firstId,
                                     secondToolBar(statusFrame));
    if (auto* table = dynamic_cast<LookupTable*>(&module))
        return new GraphGUI(parent, module, statusFrame, firstId, table->pointCount(), secondToolBar(statusFrame));
    // Two types share this panel, which is why it gets the module itself and not a cast pointer.
    if (dynamic_cast<Variable*>(&module) || dynamic_cast<SpectralVariable*>(&module))
        return new VariableGUI(parent, module, firstId);
    if (auto* bank = dynamic_cast<VariablesMulti*>(&module))
        return new VariablesMultiGUI(parent, *bank, statusFrame);
    if (auto* map = dynamic_cast<MapModule*>(&module))
        return new MapGUI(parent, *map, firstId, secondToolBar(statusFrame));
    if (dynamic_cast<EventMonitor*>(&module))
        return new MIDIMonitorGUI(parent, module, firstId);
    if (dynamic_cast<AudioLevelMeter*>(&module)) {
        // The panel reads the meters on the idle tick and leaves when it goes.
        auto* meter = new AudioLevelMeterGUI(module, parent);
        // Without a context the panel is still made and returned, but it isn't added for idle
        // ticks here.
        if (VorbelContext* context = module.getContext())
            context->addGuiIdleListener(meter);
        return meter;
    }
    if (auto* viewer = dynamic_cast<WaveViewer*>(&module))
        return new WaveViewContained(parent, viewer->provider(), viewer, nullptr, nullptr, firstId,
                                     secondToolBar(statusFrame));
    // The per-bin curves, once their context has given them bins.
    if (auto* curves = dynamic_cast<SpectralUsingGraph*>(&module); curves && curves->binCount() > 0) {
        // The two special panels are tested before the general one below, which takes any other
        // SpectralUsingGraph; put first, it would hide them. With a bin count of 0 this block is
        // not entered, and the module runs on to the null return unless it also passes the
        // PluginDevice test.
        if (dynamic_cast<SpectralGraphAnalyzer*>(curves))
            return new SpectralDisplayGraphGUI(parent, *curves, statusFrame, firstId, secondToolBar(statusFrame));
        if (dynamic_cast<SpectralGraphEditor*>(curves))
            return new SpectralEditorGraphGUI(parent, *curves, statusFrame, firstId, secondToolBar(statusFrame));
        return new SpectralGraphGUI(parent, *curves, statusFrame, firstId, secondToolBar(statusFrame));
    }
    // The device with latency and tail inputs has no window.
    if (auto* device = dynamic_cast<PluginDevice*>(&module); device && !device->hasLatencyTailInputs())
        return new PluginDeviceGUI(parent, *device, firstId);
    // Reached by a type with no panel of its own, by curves that have no bins yet and by a device
    // with latency and tail inputs, so callers must expect null.
    return nullptr;
}

} // namespace kestro
