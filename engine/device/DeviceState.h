#pragma once

#include "engine/threads/MutexOLD.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestro {

class PluginDeviceInterface;
class PluginTimer;
class VorbelInstance;

// The device manager's record of one registered engine instance. Created by
// DeviceManager::registerInstance and freed by unregisterInstance; the
// fields the render thread touches are atomics so that the GUI thread may
// read them while a block runs.
struct DeviceState {
    static constexpr std::size_t kLoadCount = 16;

    explicit DeviceState(VorbelInstance* owner, std::uint64_t managerSerial)
        : instance(owner), psrMutex("psr"), serial(managerSerial) {}

    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;

    VorbelInstance* instance;
    PluginTimer* timer = nullptr;  // owned; destroyed by unregisterInstance
    bool deviceHeld = false;       // GUI thread
    // SampleTime of the current block; written by the render thread (and by
    // resetSampleTime while processing is stopped).
    std::atomic<std::uint64_t> sampleTime{0};
    std::atomic<bool> playing{false};
    MutexOLD psrMutex;  // serialises play and stop
    std::atomic<float> cpuLoads[kLoadCount] = {};
    std::atomic<bool> overloaded{false};
    std::int32_t deviceIndex = 0;  // GUI thread
    std::atomic<PluginDeviceInterface*> pluginDevice{nullptr};  // not owned
    std::atomic<std::uint64_t> blockHostTimeNs{0};

    // Render thread only: the floating-point control word saved by
    // beginBlock for the endBlock of the same block.
    std::uint32_t savedControlWord = 0;
    bool controlWordSaved = false;

    // The manager that made the record, so that a record left behind by a
    // deleted manager is never used by its successor.
    std::uint64_t serial;
};

} // namespace kestro
