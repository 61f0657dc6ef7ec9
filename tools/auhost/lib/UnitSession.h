#pragma once

#include "platform/au/host/AUEventListener.h"
#include "platform/au/host/HostedUnit.h"
#include "platform/au/host/PluginBundle.h"
#include "tools/auhost/lib/HostTransport.h"
#include "tools/auhost/lib/MidiEventList.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kestro::auhost {

class WavWriter;

// How to find and set up one unit.
struct UnitOptions {
    std::string bundlePath;
    std::string component;     // name, factory function or type:subtype:manufacturer; empty: the only unit
    std::string factorySymbol; // open this factory instead of the Info.plist one
    std::string entrySymbol;   // open through this component entry instead of a factory
    bool hasDescription = false;
    au::AudioComponentDescription description{}; // overrides the Info.plist description
    double sampleRate = 44100.0;
    int inputChannels = -1; // -1: as many as the outputs when the unit has inputs
    au::UInt32 outputChannels = 2;
    au::UInt32 maxFrames = 512;
};

struct RenderJob {
    std::uint64_t frames = 0;
    // Every render call has this many frames; the last one runs past the
    // end and the frames beyond it are dropped.
    au::UInt32 blockSize = 512;
    // When not empty: the frames of successive render calls, taken in turn
    // and the last one cut at the end (blockSize is then unused).
    std::vector<au::UInt32> blockSizes;
    std::vector<std::vector<float>> input; // per channel; missing channels and frames are silence
    std::vector<MidiEvent> midi;           // absolute frames, sorted
    // Sent at offset 0 of the first block that starts once the step count
    // has reached the event's frame field (1, 2, …): a driving script
    // releases them when it is ready, whatever its machine's speed.
    std::vector<MidiEvent> steppedMidi;    // sorted by step
    const std::atomic<unsigned>* steps = nullptr;
    bool realtime = false;                 // paced at the sample rate (RealtimePacer)
    // When set, rendering goes on until it turns true (frames is then
    // unused) with the input looped, and the output grows block by block
    // when keepOutput is set.
    const std::atomic<bool>* stop = nullptr;
    // Without it RenderOutput::audio stays empty: a render for its MIDI or
    // its state alone holds no audio of its length.
    bool keepOutput = true;
    // When set (and stop is not), each block goes to it from the render
    // thread as it is rendered, and RenderOutput::audio stays empty.
    WavWriter* sink = nullptr;
};

// The latency the unit reported, in frames, from a call's first frame on:
// after the first call, or before a later one.
struct LatencyChange {
    std::uint64_t frame = 0;
    long long frames = 0;
};

struct RenderOutput {
    std::vector<std::vector<float>> audio; // per output channel
    std::vector<MidiEvent> midi;           // what the unit sent, absolute frames
    std::uint64_t lateBlocks = 0;          // realtime: blocks done after their due time
    // The first call's latency and each change after it (at most
    // kLatencyChangesKept of them, the rest counted).
    std::vector<LatencyChange> latency;
    std::uint64_t latencyChangesDropped = 0;
    static constexpr std::size_t kLatencyChangesKept = 64;
};

// Drives one unit the way a host does: opens it from a bundle, sets formats,
// maximum frames and callbacks, initialises it, renders blocks with MIDI and
// transport, and moves parameters and state. Every failure comes back as a
// one-line reason.
//
// Threads as in a host: everything runs on the thread that opened the unit
// (the main thread), except the render calls, which run on a render thread
// of their own while the main thread runs the process's main loop (GLib's
// default context), where units keep their idle timers. Between its steps
// the session lets that loop run what is ready, as a host's would.
class UnitSession {
public:
    UnitSession();
    ~UnitSession();
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    bool open(const UnitOptions& options, std::string& error);
    // Formats, maximum frames, host callbacks, input and MIDI output
    // callbacks, event listeners; then initialises the unit.
    bool prepare(std::string& error);
    // Tells the unit it renders offline (a host's bounce).
    bool setOffline(std::string& error);

    const au::PluginBundle& bundle() const { return bundle_; }
    au::HostedUnit& unit() { return *unit_; }
    const std::string& unitName() const { return name_; }
    const std::string& openedThrough() const { return symbol_; }
    const UnitOptions& options() const { return options_; }
    bool hasAudioInput() const { return inputBuses_ > 0; }
    bool hasAudioOutput() const { return outputBuses_ > 0; }
    bool takesMidi() const;
    au::UInt32 inputChannels() const { return inputChannels_; }
    HostTransport& transport() { return transport_; }

    bool setParameter(au::AudioUnitParameterID id, float value, std::string& error);
    bool getParameter(au::AudioUnitParameterID id, float& value, std::string& error);
    struct Parameter {
        au::AudioUnitParameterID id;
        std::string name;
        float value;
    };
    // Global scope, in the unit's order.
    std::vector<Parameter> parameters();

    bool saveState(const std::string& path, std::string& error);
    // The state saveState writes, as its file's text.
    bool stateText(std::string& text, std::string& error);
    bool restoreState(const std::string& path, std::string& error);
    // The same without files.
    bool getState(au::PropertyList& state, std::string& error);
    bool setState(const au::PropertyList& state, std::string& error);

    // Main thread; the render calls and the input and MIDI output callbacks
    // run on a render thread, and the call returns when it has ended.
    bool render(const RenderJob& job, RenderOutput& output, std::string& error);

    // Main thread: runs what the main loop has ready now, without waiting,
    // and delivers the queued unit events.
    void idle();
    // Main thread: runs the main loop for `seconds`, as a host's keeps
    // running between the last block and a save, so the unit's idle timers
    // fire (rate-limited idle work included) before its state is taken.
    void settle(double seconds);

    // What the unit announced since open, one line each: "begin <id>",
    // "value <id> <value>", "end <id>", "property <id> <scope> <element>".
    const std::vector<std::string>& events();

    static std::string statusText(au::OSStatus status);

private:
    static void onEvent(void* self, void* object, const au::AudioUnitEvent* event, au::UInt64 time,
                        au::AudioUnitParameterValue value);
    static au::OSStatus supplyInput(void* self, au::AudioUnitRenderActionFlags* flags,
                                    const au::AudioTimeStamp* timeStamp, au::UInt32 bus, au::UInt32 frames,
                                    au::AudioBufferList* data);
    static au::OSStatus receiveMidi(void* self, const au::AudioTimeStamp* timeStamp, au::UInt32 output,
                                    const au::MIDIPacketList* packets);
    bool setFormat(au::AudioUnitScope scope, au::UInt32 channels, std::string& error);
    bool deliverMidi(const MidiEvent& event, std::uint64_t blockStart, std::string& error);
    // Render thread: the latency from frame start on (read after the first
    // call, before any later one).
    void noteLatency(std::uint64_t start, RenderOutput& output);
    static void latencyAnnounced(void* self, au::AudioUnit unit, au::AudioUnitPropertyID id, au::AudioUnitScope scope,
                                 au::AudioUnitElement element);
    // Render thread: the whole job, block by block, into output.
    bool renderBlocks(const std::vector<au::UInt32>& sizes, au::UInt32 largest, RenderOutput& output,
                      std::string& error);
    void listenToEvents();

    UnitOptions options_;
    au::PluginBundle bundle_;
    std::unique_ptr<au::HostedUnit> unit_;
    std::string name_;
    std::string symbol_;
    au::UInt32 inputBuses_ = 0;
    au::UInt32 outputBuses_ = 0;
    au::UInt32 inputChannels_ = 0;
    HostTransport transport_;
    au::AUEventListener listener_;
    std::vector<std::string> events_;

    // Render state, read by the callbacks on the render thread.
    const RenderJob* job_ = nullptr;
    std::uint64_t blockStart_ = 0;
    std::vector<MidiEvent>* midiOut_ = nullptr;
    long long lastLatency_ = 0;
    // The unit announced a change of its latency since it was last read.
    std::atomic<bool> latencyAnnounced_{false};
};

} // namespace kestro::auhost
