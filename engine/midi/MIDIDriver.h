#pragma once

#include "engine/midi/MIDIDeviceInfo.h"
#include "engine/midi/MIDIDriverConfig.h"
#include "engine/midi/MIDIInputRing.h"
#include "engine/midi/MIDISendQueue.h"
#include "platform/midi/MIDIPacketReceiver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

class MIDIBackend;

// The process's MIDI driver on the MIDI backend (MIDISystem::backend()).
//
// Driver-wide: the device table (one MIDIDeviceInfo per endpoint, keyed by
// the backend's index, which is the device id the device manager uses), the
// process's own ports ("virtual": inputs others send into, outputs the
// system sends out of, numbered by unique ids from the configured base; an
// id another endpoint holds raises the base by 32 for that port and every
// later one) with one MIDIDriver each, and the backend's set-up reports
// turned into device events 18 (added), 19 (removed) and 20 (renamed)
// posted to the first instance the device manager registered.
//
// Per endpoint in use: a MIDIDriver. An input parses the packets the
// backend delivers into 4-byte records in a ring (MIDIInputRing) and
// assembles system-exclusive bytes; only while active. An output queues
// what it sends (MIDISendQueue) for the send thread, which hands it to the
// backend: the render thread never waits for the backend.
//
// Threads: the driver-wide calls run on the GUI thread (the thread that
// starts and stops the device manager); set-up reports come on the
// backend's thread. receivePacket runs on the backend's delivering thread,
// the reader side (nextRecord, discardRecords, takeSysex) and the sends on
// the render thread of the one module that claimed the driver.
class MIDIDriver : public MIDIPacketReceiver {
public:
    static constexpr std::size_t kSysexCapacity = 65535;

    // --- driver-wide ------------------------------------------------------------------
    // Before init; a later init uses it.
    static void configure(const MIDIDriverConfig& config);
    static MIDIDriverConfig configuration();
    // Once; a second call does nothing until close.
    static void init();
    static void close();
    static bool isInitialised();
    // The device table in id order.
    static std::vector<MIDIDeviceInfo> devices();
    static bool findDevice(std::int32_t id, MIDIDeviceInfo& out);
    // The driver of one of the process's own ports; null for another id.
    static MIDIDriver* findVirtualDriver(std::int32_t id);
    // The base the unique ids were counted from (raised by clashes).
    static std::int32_t currentBaseUniqueId();
    // The driver of a system endpoint, owned by its module; null when the
    // id names no working system endpoint.
    static std::unique_ptr<MIDIDriver> openEndpoint(std::int32_t id);
    // Any thread but a render thread: hands every queued send to the
    // backend before returning (tools that render faster than real time).
    static void flushSends();

    ~MIDIDriver() override;
    MIDIDriver(const MIDIDriver&) = delete;
    MIDIDriver& operator=(const MIDIDriver&) = delete;

    bool isInput() const { return isInput_; }
    bool isVirtual() const { return isVirtual_; }
    std::int32_t endpoint() const { return endpoint_; }

    // Set by the owning module's start, cleared by its stop; only while it
    // is set are records and system-exclusive bytes kept.
    void setActive(bool active) { active_.store(active, std::memory_order_release); }
    bool isActive() const { return active_.load(std::memory_order_acquire); }

    // One module reads (or sends through) a driver at a time: false when
    // another holds it. GUI thread.
    bool claim(const void* owner);
    void unclaim(const void* owner);
    bool isClaimedBy(const void* owner) const { return owner_.load(std::memory_order_acquire) == owner; }

    // --- input, reader side (render thread) -----------------------------------------
    bool nextRecord(MIDIInputRecord& out) { return ring_ ? ring_->pop(out) : false; }
    bool hasRecords() const { return ring_ && !ring_->empty(); }
    void discardRecords() {
        if (ring_)
            ring_->discard();
    }
    // Copies every held system-exclusive byte (at most room) to out and
    // empties the buffer; 0 when none, or while an append is under way.
    std::size_t takeSysex(std::uint8_t* out, std::size_t room);
    std::uint64_t droppedRecords() const { return ring_ ? ring_->dropped() : 0; }

    // --- input, writer side (the backend's thread) -----------------------------------
    void receivePacket(std::int32_t endpoint, const std::uint8_t* bytes, std::size_t count,
                       std::uint64_t timeStampNanos) override;
    // Appends whole or, when it would not fit, not at all (logged).
    void appendSysex(const std::uint8_t* bytes, std::size_t count);

    // --- output (render thread) ----------------------------------------------------------
    // Three bytes at a sample offset of the block that began at
    // blockHostNanos: stamped offset / rate later (inverseBlockSize ×
    // blockSeconds seconds per sample). The length follows the status.
    void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset,
              std::uint64_t blockHostNanos, double inverseBlockSize, double blockSeconds);
    // The bytes as one message, stamped now; nothing for none.
    void sendSysex(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t droppedSends() const { return queue_ ? queue_->dropped() : 0; }
    // Bytes of a message with this first byte.
    static std::size_t messageLength(std::uint8_t status);

    // Own ports only: other programs see the port under this name. GUI thread.
    void setPortName(const std::string& name);

    // The send thread's side.
    std::size_t deliverQueued(std::uint8_t* scratch);

private:
    class SetupListener;
    friend class MIDIDriverTables;

    MIDIDriver(MIDIBackend& backend, bool isInput, bool isVirtual, std::int32_t endpoint);
    void readPacket(const std::uint8_t* bytes, std::size_t count, std::uint64_t time);
    void pushRecord(const std::uint8_t* bytes, std::uint64_t time);

    MIDIBackend& backend_;
    const bool isInput_;
    const bool isVirtual_;
    const std::int32_t endpoint_;
    bool connected_ = false;
    std::atomic<bool> active_{false};
    std::atomic<const void*> owner_{nullptr};
    // Writer thread only.
    bool inSysex_ = false;
    std::unique_ptr<MIDIInputRing> ring_;
    // Taken by the writer for every append, only tried by the reader.
    std::mutex sysexMutex_;
    std::unique_ptr<std::uint8_t[]> sysex_;
    std::size_t sysexLength_ = 0;
    std::unique_ptr<MIDISendQueue> queue_;
};

} // namespace kestro
