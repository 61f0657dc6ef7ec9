#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/midiseq/MIDILoop.h"
#include "modules/midiseq/TakeFile.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace kestro {

// Parameter ids of the loop buffers, which differ between the two.
struct MIDIBufferIds {
    std::int32_t mode = 0, length = 1, loopIn = 2, loopOut = 3, clear = 4, speed = 5, file = 6, save = 7,
                 newFile = 8, currentTake = 9, neverOverwrite = 10, type1 = 11;
};

// What the two MIDI loop buffers share: their parameters (the synced one
// has no "Speed", so its later ids are one lower), mode, clear and save
// requests, the OSC method "filename_set" and the save step that writes the
// store as a take on the non-GUI idle tick.
class MIDIBufferBase : public KitModule, public NonGuiIdleListener {
public:
    enum Mode : std::int32_t { Bypass = 0, Capture = 1, Playback = 2 };

    using Ids = MIDIBufferIds;
    static constexpr Ids kPlainIds{};
    static constexpr Ids kSyncedIds{0, 1, 2, 3, 4, -1000, 5, 6, 7, 8, 9, 10};

    ~MIDIBufferBase() override;

    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread: the block runs on the mode and restart it takes first.
    void process() override { runBlock(takeBlockState()); }
    // OSC receive thread: "filename_set" takes a path the remote check lets
    // through (refusals are logged); the file selector stays free.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    // Main thread: the save step when "Save" asked for it.
    void onNonGuiIdle() override;

    std::int32_t takeCounter() const { return takeCounter_; }
    const Ids& ids() const { return ids_; }

protected:
    // What a block runs on: the mode and whether a switch to Capture or
    // Playback came since the last block.
    struct BlockState {
        std::int32_t mode = Bypass;
        bool restart = false;
    };

    // GUI thread.
    MIDIBufferBase(const ModuleShape& shape, const Ids& ids, const char* mutexName, double defaultLength,
                   double maxUserLength, const char* lengthUnit);

    // Called for the length and loop-point ids (and all).
    virtual void updateLengths() = 0;
    // Main thread, under the store mutex: the store as quarter notes.
    virtual void copyStoreLocked(std::multimap<double, MIDIEvent>& events) = 0;
    // Render thread: one block on the state it took.
    virtual void runBlock(const BlockState& state) = 0;

    // Render thread, once a block: the mode with the pending restart, in one
    // step, the request cleared. A switch lands wholly before it (the new
    // mode with its restart) or after it (the old mode, no restart).
    BlockState takeBlockState() {
        const std::uint32_t word = modeState_.fetch_and(~kRestartBit, std::memory_order_acquire);
        return {static_cast<std::int32_t>(word & kModeMask), (word & kRestartBit) != 0};
    }

    // Render thread: a pending clear is taken (the flag cleared and "Clear
    // Buffer" set back); true when one was.
    bool takeClearRequest();

    // The parameter's value held to [lo, hi]; fallback for NaN or none.
    double clampedValue(std::int32_t id, double lo, double hi, double fallback);

    // Render thread, the start of a block: reads the block's position into
    // now; a switch to Capture or Playback since the last block (the state's
    // restart) starts it at the loop start, and one past the loop end goes
    // back there (stored too), ending the held notes. Then the store lock is
    // tried and a pending clear taken. False when the lock is busy (the block
    // stores and plays nothing, see passWhileBusy); when true the caller
    // unlocks storeMutex_.
    template <class Key>
    bool tryBeginBlock(const BlockState& state, MIDILoop<Key>& loop, RelaxedAtomic<Key>& position, Key& now,
                       Key loopStart, Key loopEnd, std::vector<MIDIEvent>& out) {
        now = position;
        if (state.restart) {
            now = loopStart;
            position = now;
        }
        if (now > loopEnd) {
            now = loopStart;
            position = now;
            loop.closeHeld(out, 0);
        }
        if (!storeMutex_.tryLock())
            return false;
        if (takeClearRequest())
            loop.clear(out);
        return true;
    }

    // Render thread, a block that found the store busy: Bypass and Capture
    // still pass the input through, so that no note off on its way to the
    // instruments after is lost to a save.
    void passWhileBusy(std::int32_t mode, std::vector<MIDIEvent>& out) {
        if (mode != Playback)
            out.insert(out.end(), midiIn[0].begin(), midiIn[0].end());
    }

    // Render thread, a block of a stopped source: Bypass and Capture still
    // pass the input's note offs through, so that a note sent on while the
    // source played does not sound on for good once it stops.
    void passNoteOffs(std::int32_t mode, std::vector<MIDIEvent>& out) {
        if (mode == Playback)
            return;
        for (const MIDIEvent& e : midiIn[0])
            if (DueQueue<double>::isNoteOff(e))
                out.push_back(e);
    }

    // Render thread, under the store lock: the block's window in its mode.
    // Capture passes the input through, stores it and plays the loop;
    // Playback plays only the loop; Bypass passes the input through. Answers
    // the position of the next block.
    template <class Key>
    Key runMode(std::int32_t mode, MIDILoop<Key>& loop, const typename MIDILoop<Key>::Window& w,
                std::vector<MIDIEvent>& out) {
        switch (mode) {
        case Capture:
            out.insert(out.end(), midiIn[0].begin(), midiIn[0].end());
            loop.capture(midiIn[0], w);
            return loop.play(w, out);
        case Playback:
            return loop.play(w, out);
        default:
            out.insert(out.end(), midiIn[0].begin(), midiIn[0].end());
            return w.position + w.n;
        }
    }

    const Ids ids_;
    MutexOLD storeMutex_;
    std::atomic<bool> clearRequest_{false};
    std::atomic<bool> saveRequest_{false};

private:
    static constexpr std::uint32_t kModeMask = 0xFFu, kRestartBit = 0x100u;

    // Any thread but the render one: the mode, with a restart asked for or
    // one still pending kept.
    void publishMode(std::int32_t mode, bool restart);
    void saveTake();

    // The mode and, in kRestartBit, the restart a switch to Capture or
    // Playback asks for: the position is the render thread's alone, so the
    // switch asks it to restart at the loop start instead of writing it
    // under a block that would write it back. One word, so that no block
    // takes the new mode with the old position.
    std::atomic<std::uint32_t> modeState_{Bypass};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

    NonGuiIdleRegistration idle_{this};
    // Main thread (parameter reactions and the idle tick).
    TakeSettings take_;
    std::string lastBase_;
    std::int32_t takeCounter_ = 0;
};

} // namespace kestro
