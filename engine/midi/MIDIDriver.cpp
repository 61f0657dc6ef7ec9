// One endpoint's driver. A packet from the backend is parsed byte by byte:
// system-exclusive bytes (from F0 to the first F7, possibly over several
// packets) go to the system-exclusive buffer in one append per chunk; a
// real-time byte among them is a record of its own, and any other status
// byte ends the message unclosed. Any other status byte starts a short
// message of at most four bytes, pushed into the ring when the next status
// byte or the packet's end comes. Every record of a packet carries the
// packet's time (or now, for a packet without one).

#include "engine/midi/MIDIDriver.h"

#include "engine/midi/MIDISendThread.h"
#include "platform/clock/HostClock.h"
#include "platform/log/TraceLog.h"
#include "platform/midi/MIDIBackend.h"

#include <cmath>
#include <cstring>

namespace kestro {

MIDIDriver::MIDIDriver(MIDIBackend& backend, bool isInput, bool isVirtual, std::int32_t endpoint)
    : backend_(backend), isInput_(isInput), isVirtual_(isVirtual), endpoint_(endpoint) {
    if (isInput_) {
        ring_ = std::make_unique<MIDIInputRing>();
        sysex_.reset(new std::uint8_t[kSysexCapacity]());
        connected_ = backend_.connectSource(endpoint_, this);
    } else {
        queue_ = std::make_unique<MIDISendQueue>();
        MIDISendThread::add(this);
    }
}

MIDIDriver::~MIDIDriver() {
    if (isInput_ && connected_)
        backend_.disconnectSource(endpoint_, this);
    if (!isInput_)
        MIDISendThread::remove(this);
    if (isVirtual_)
        backend_.removeOwnPort(endpoint_);
}

bool MIDIDriver::claim(const void* owner) {
    const void* expected = nullptr;
    return owner_.compare_exchange_strong(expected, owner, std::memory_order_acq_rel) || expected == owner;
}

void MIDIDriver::unclaim(const void* owner) {
    const void* expected = owner;
    owner_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// --- input ------------------------------------------------------------------------------

void MIDIDriver::receivePacket(std::int32_t, const std::uint8_t* bytes, std::size_t count,
                               std::uint64_t timeStampNanos) {
    if (!bytes || count == 0)
        return;
    readPacket(bytes, count, timeStampNanos != 0 ? timeStampNanos : HostClock::now());
}

void MIDIDriver::pushRecord(const std::uint8_t* bytes, std::uint64_t time) {
    MIDIInputRecord record;
    std::memcpy(record.bytes, bytes, 4);
    record.time = time;
    ring_->push(record);
}

void MIDIDriver::readPacket(const std::uint8_t* p, std::size_t n, std::uint64_t time) {
    std::uint8_t pending[4] = {};
    std::size_t pendingCount = 0;
    const bool active = isActive();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (inSysex_ || b == 0xF0) {
            // One chunk: from the F0, or the packet's start, over the data
            // bytes up to and including the F7.
            const std::size_t from = i;
            std::size_t end = inSysex_ ? i : i + 1;
            inSysex_ = true;
            while (end < n && p[end] < 0x80)
                ++end;
            const bool closed = end < n && p[end] == 0xF7;
            if (closed)
                ++end;
            if (end > from)
                appendSysex(p + from, end - from);
            i = end;
            if (closed)
                inSysex_ = false;
            if (closed || i == n)
                continue;
            // A real-time byte may fall inside the message and is a message
            // of its own. Any other status byte ends a message cut short
            // (a device unplugged mid-dump, a lost F7), or every later
            // message would be taken for its bytes.
            if (p[i] >= 0xF8) {
                const std::uint8_t realTime[4] = {p[i], 0, 0, 0};
                if (active)
                    pushRecord(realTime, time);
                ++i;
            } else {
                inSysex_ = false;
            }
            continue;
        }
        if (b & 0x80) {
            if (pending[0] != 0 && active)
                pushRecord(pending, time);
            std::memset(pending, 0, sizeof pending);
            pending[0] = b;
            pendingCount = 1;
        } else if (pendingCount > 0 && pendingCount < 4) {
            // A data byte without a status byte, or beyond the fourth, makes
            // no message.
            pending[pendingCount++] = b;
        }
        ++i;
    }
    if (pending[0] != 0 && active)
        pushRecord(pending, time);
}

void MIDIDriver::appendSysex(const std::uint8_t* bytes, std::size_t count) {
    if (!isActive() || !sysex_ || count == 0)
        return;
    std::lock_guard<std::mutex> lock(sysexMutex_);
    if (sysexLength_ + count > kSysexCapacity) {
        TraceLog::error("Major error not enough space in sysex temporary buffer!");
        return;
    }
    std::memcpy(sysex_.get() + sysexLength_, bytes, count);
    sysexLength_ += count;
}

std::size_t MIDIDriver::takeSysex(std::uint8_t* out, std::size_t room) {
    if (!sysex_)
        return 0;
    std::unique_lock<std::mutex> lock(sysexMutex_, std::try_to_lock);
    if (!lock.owns_lock() || sysexLength_ == 0)
        return 0;
    const std::size_t n = sysexLength_ < room ? sysexLength_ : room;
    std::memcpy(out, sysex_.get(), n);
    sysexLength_ = 0;
    return n;
}

// --- output -----------------------------------------------------------------------------

std::size_t MIDIDriver::messageLength(std::uint8_t status) {
    const std::uint8_t kind = status < 0xF0 ? static_cast<std::uint8_t>(status & 0xF0) : status;
    switch (kind) {
    case 0xC0:
    case 0xD0:
    case 0xF1:
    case 0xF3:
        return 2;
    default:
        return kind == 0xF0 || kind >= 0xF4 ? 1 : 3;
    }
}

void MIDIDriver::send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset,
                      std::uint64_t blockHostNanos, double inverseBlockSize, double blockSeconds) {
    if (!queue_)
        return;
    const std::uint8_t bytes[3] = {status, data1, data2};
    const double nanos = static_cast<double>(offset) * 1e9 * inverseBlockSize * blockSeconds;
    const std::uint64_t stamp = blockHostNanos + static_cast<std::uint64_t>(std::llround(nanos > 0.0 ? nanos : 0.0));
    if (queue_->push(bytes, messageLength(status), stamp))
        MIDISendThread::wake();
}

void MIDIDriver::sendSysex(const std::uint8_t* bytes, std::size_t count) {
    if (!queue_ || !bytes || count == 0)
        return;
    if (queue_->push(bytes, count, HostClock::now()))
        MIDISendThread::wake();
}

std::size_t MIDIDriver::deliverQueued(std::uint8_t* scratch) {
    if (!queue_)
        return 0;
    return queue_->drain(scratch, [this](const std::uint8_t* bytes, std::size_t count, std::uint64_t stamp) {
        backend_.send(endpoint_, bytes, count, stamp);
    });
}

void MIDIDriver::flushSends() { MIDISendThread::flush(); }

void MIDIDriver::setPortName(const std::string& name) {
    if (isVirtual_)
        backend_.renameOwnPort(endpoint_, name);
}

} // namespace kestro
