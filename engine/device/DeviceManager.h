#pragma once

#include "engine/device/DeviceState.h"
#include "engine/device/MIDIDeviceRecord.h"
#include "engine/device/PluginDeviceRecord.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestro {

struct InstanceEvent;
struct MIDIEndpointInfo;
class PluginDeviceInterface;
class Vorbel;
class VorbelContext;
class VorbelInstance;

// The process-wide registry of running engine instances: their play state,
// their sample clock (SampleTime) and what happens at the start and the end
// of every audio block, and the CPU load measured for each.
//
// An instance is driven by its host-device module, whose render callback
// runs the blocks, or otherwise by a PluginTimer that only records that it
// runs. A render callback does, per block:
//
//   if (dm.isPlaying(inst, false) && inst->GraphTryLock()) {
//       inst->rendering = 1;
//       dm.beginBlock(inst);
//       const std::uint64_t time = dm.getSampleTime(inst);
//       ... pull the layout for time ...
//       dm.endBlock(inst);
//       inst->rendering = 0;
//       inst->GraphUnlock();
//   }
//
// Every per-instance operation logs "DeviceManager ASSERT failed <n>" for a
// null instance and answers false, 0 or nothing. An instance that is not
// registered gets the same answers (setPlaying and unregisterInstance also
// log an error line).
//
// Render-thread operations (isPlaying unlocked, beginBlock, endBlock, the
// time and load setters) never wait and never allocate: they reach the
// instance's record without touching the registry, and the locks of the
// clock lists, the sync-source list and the worker's condition are only
// tried; when one is busy that step is skipped for the block.
class DeviceManager {
public:
    // Any thread; created on first use.
    static DeviceManager& instance();
    static bool exists();
    // Application shutdown and tests: runs close() and deletes the manager.
    static void release();

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // --- registration (GUI thread) ----------------------------------------------
    // A new record with its PluginTimer; a second registration keeps the
    // first record (logged).
    void registerInstance(VorbelInstance* instance);
    // Stops and destroys the timer, then frees the record. The instance
    // must not be rendering.
    void unregisterInstance(VorbelInstance* instance);
    // GUI thread; the pointer is only compared.
    bool isRegistered(VorbelInstance* instance);
    // Any thread: the event goes to the instance registered first (applied
    // at once on its GUI thread, queued from others). False, and nothing
    // posted, while none is registered.
    bool postToFirstInstance(int kind, const InstanceEvent& event);

    // --- play state ------------------------------------------------------------------
    // Render thread with locked false (no wait); GUI threads with locked
    // true, which waits for a transition in progress.
    bool isPlaying(VorbelInstance* instance, bool locked);
    // GUI thread. Starts (modules, then the clock source) or stops (clock
    // source, then modules) under the instance's "psr" mutex; true when the
    // play state changed. Starting or stopping through the timer waits
    // 250 ms.
    bool setPlaying(VorbelInstance* instance, bool play);

    // --- block cycle (render thread) ------------------------------------------------
    // Turns on flush-to-zero and denormals-are-zero for the block (when the
    // processor has SSE2), takes the block's host time, ticks the pre-block
    // clock listeners and lets every sync source publish.
    void beginBlock(VorbelInstance* instance);
    // Ticks the post-block clock listeners, wakes the worker thread when it
    // is in use, advances SampleTime by the frames of the block (the DSP
    // context's bufferSize: the block size, or a short block's frames) and
    // restores the floating-point control word beginBlock saved.
    void endBlock(VorbelInstance* instance);
    // Sample frames; the position of the first sample of the current block.
    std::uint64_t getSampleTime(VorbelInstance* instance);
    // GUI thread, processing stopped: the next block starts at 0.
    void resetSampleTime(VorbelInstance* instance);
    // Host time in nanoseconds at the start of the current block.
    std::uint64_t getHostTimeNanos(VorbelInstance* instance);

    // --- host-device module (GUI thread) --------------------------------------------
    // Null clears it.
    void setPluginDevice(VorbelInstance* instance, PluginDeviceInterface* device);
    // Holds host-device variant index for the instance; false when one is
    // held already, or when the index names no variant with outputs.
    bool acquireDevice(VorbelInstance* instance, std::int32_t index);
    // Ends the hold of index; a playing instance goes back to its timer.
    void releaseDevice(VorbelInstance* instance, std::int32_t index);
    // A host-device module takes over a playing instance: stops the timer;
    // the instance stays playing.
    void stopTimer(VorbelInstance* instance);

    // --- CPU load ----------------------------------------------------------------------
    // Render thread: copies at most 16 values, in order.
    void setCPULoads(VorbelInstance* instance, const float* values, std::size_t count);
    // GUI thread: appends the first n values (at most 16) to out and zeroes
    // them.
    void takeCPULoads(VorbelInstance* instance, std::vector<float>& out, std::size_t n);
    void setOverloadFlag(VorbelInstance* instance);
    bool takeOverloadFlag(VorbelInstance* instance);
    // Load (block processing time / block duration) at or above which a
    // block counts as an overload: "DSP.cpuOverloadWarning" percent / 100.
    double getCPUOverloadThreshold() const { return cpuOverloadThreshold_; }

    // --- device lists (DeviceManagerDeviceList.cpp) ---------------------------------
    // Everything here runs on the GUI thread; the render thread never
    // touches these lists.
    //
    // Start-up: builds the MIDI device list from the MIDI backend's
    // endpoints (the MIDI driver initialised first, once, which makes the
    // process's own ports) and the host-device variants. A second call
    // builds both again from scratch.
    void enumerateDevices();
    std::int32_t getPluginDeviceCount() const { return static_cast<std::int32_t>(pluginDevices_.size()); }
    const std::vector<PluginDeviceRecord>& getPluginDevices() const { return pluginDevices_; }
    // From instance events: the backend reported an endpoint that came,
    // went or was renamed. Each keeps the MIDI device factory's entries in
    // step when that factory exists; adding a device also replaces a
    // placeholder module that waits for a device of its name.
    void addMIDIDevice(std::int32_t index);
    // True when the index had a record.
    bool removeMIDIDevice(std::int32_t index);
    void renameMIDIDevice(std::int32_t index, const std::string& name);
    // Appends every record in index order.
    void getMIDIDevices(std::vector<MIDIDeviceRecord*>& out);
    // The record of the index, or null.
    MIDIDeviceRecord* getMIDIDevice(std::int32_t index);
    // Records the module that uses the endpoint; nothing for an unknown index.
    void setMIDIDevice(std::int32_t index, Vorbel* module);
    // A device module took or gave back its endpoint; owner is its context
    // (a null owner is logged and ignored).
    void markDeviceAllocated(VorbelContext* owner, std::int32_t index);
    void markDeviceDeallocated(VorbelContext* owner, std::int32_t index);
    // Placeholder modules of absent MIDI ports wait here, by UID, for a
    // device of the saved name.
    void addPendingInput(const std::string& uid, const std::string& deviceName);
    void addPendingOutput(const std::string& uid, const std::string& deviceName);
    void forgetPendingInput(const std::string& uid);
    void forgetPendingOutput(const std::string& uid);
    const std::map<std::string, std::string>& getPendingInputs() const { return pendingInputs_; }
    const std::map<std::string, std::string>& getPendingOutputs() const { return pendingOutputs_; }

private:
    DeviceManager();
    ~DeviceManager();

    void close();
    // The instance's record when this manager made it; null otherwise.
    DeviceState* stateOf(VorbelInstance* instance) const;
    bool privPlay(VorbelInstance* instance, DeviceState& state);
    bool privStop(DeviceState& state);
    static void assertFailed(int number);
    void fillMIDIRecord(MIDIDeviceRecord& record, const MIDIEndpointInfo& endpoint);
    // The name set of the record's direction.
    std::set<std::string>& namesOf(const MIDIDeviceRecord& record);
    void replaceWaitingPlaceholder(const MIDIDeviceRecord& record, const std::string& typeId);

    std::mutex registryMutex_;  // guards instances_ against concurrent registrations
    std::map<VorbelInstance*, std::unique_ptr<DeviceState>> instances_;
    std::vector<VorbelInstance*> registrationOrder_;  // under registryMutex_
    std::vector<PluginDeviceRecord> pluginDevices_;

    // MIDI device list (GUI thread).
    std::map<std::int32_t, std::unique_ptr<MIDIDeviceRecord>> midiDevices_;
    std::set<std::string> inputNames_;
    std::set<std::string> outputNames_;
    std::map<std::string, std::string> pendingInputs_;   // UID to device name
    std::map<std::string, std::string> pendingOutputs_;
    std::string inLabel_ = "(in)";
    std::string outLabel_ = "(out)";
    double cpuOverloadThreshold_ = 1.0;
    std::uint64_t serial_;
};

} // namespace kestro
