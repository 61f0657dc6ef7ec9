#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// Everything the host-device factory decides about a new host-device module
// before the plug-in shell constructs it (see PluginDeviceFactory::setDeviceMaker).
// The module applies every field in its constructor; the factory adds the
// parameters, the context and the device manager's record afterwards.
struct PluginDeviceSetup {
    std::int32_t deviceIndex = 0;   // the variant's row in the device manager's table
    std::int32_t kind = 2;          // the variant's kind: 0 input, 1 output, 2 duplex
    std::string typeId;             // also the module's display name
    // The first name, applied with Vorbel::setName when the module is
    // initialised: the variant's name, "_" and a process-wide counter.
    std::string name;
    // Audio pins: the host's audio inputs become the module's outputs and
    // the host's audio outputs its inputs (available and in use).
    std::int32_t audioOutputs = 0;
    std::int32_t audioInputs = 0;
    // Requested port counts; sampleIn holds two more than audioInputs for
    // the latency-and-tail variant.
    std::uint32_t sampleIn = 0;
    std::uint32_t sampleOut = 0;
    std::uint32_t midiIn = 0;
    std::uint32_t midiOut = 0;
    // The variant whose two extra audio inputs carry the latency and the
    // tail time; it has no window and no parameters 64000 to 64002.
    bool latencyAndTailInputs = false;
    bool samplesUnit = false;       // the value behind parameter 64002
    // Applied to the base's capability word: (caps & ~clear) | set.
    std::int32_t capabilitiesToClear = 0;
    std::int32_t capabilitiesToSet = 0;
    bool noWindow = false;          // window state 2
    std::uint32_t eventReserve = 32;  // room in the event list of its MIDI outputs
    double cpuOverloadThreshold = 1.0;
};

} // namespace kestro
