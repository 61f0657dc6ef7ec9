#pragma once

#include "engine/module/MIDIEvent.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/values/MapModule.h"
#include "modules/values/SortedStore.h"

#include <cstdint>

namespace kestro {

// A store of MIDI events per whole-number index: a write keeps the events
// that arrive at that sample, a read plays them back ("MIDI Map").
class MIDIMap : public MapModule {
public:
    enum Inputs : std::uint32_t {
        ReadIndexIn, ReadTriggerIn, WriteIndexIn, WriteTriggerIn, ClearIndexIn, ClearTriggerIn, ClearAllIn
    };
    enum Outputs : std::uint32_t { CountOut };

    struct Entry {
        std::int32_t index;
        MIDIEvent event;
    };

    // GUI thread.
    MIDIMap();

    // Render thread.
    void process() override;

protected:
    void formatStoreLocked(std::string& text) override;
    void parseStoreLocked(const std::string& text) override;
    void topUpStore() override { store_.topUp(); }

private:
    // Render thread, store lock held: the block's events at offset s from
    // position next on, stored under index.
    std::size_t writeLocked(std::int32_t index, std::int32_t s, std::size_t next);

    SortedStore<Entry> store_;
    // The output's room, with a place kept for the note-off of every note
    // a read sent; render thread.
    MIDINoteRoom room_;
};

} // namespace kestro
