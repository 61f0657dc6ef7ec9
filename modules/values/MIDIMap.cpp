/*
 * Walks the block sample by sample and handles the triggers of each in a fixed order: read, write,
 * clear one index, clear all, then the count. A read therefore plays what was stored before this
 * sample, and a clear also removes what this sample wrote. The store is kept in index order, and
 * both the processing and the text conversion work on it under the base class's mutex.
 */
#include "modules/values/MIDIMap.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/values/MapText.h"
#include "modules/values/Saturate.h"

#include <algorithm>
#include <vector>

namespace kestro {

namespace {
namespace midi_map {

// The seven sample inputs in the order of the Inputs enum, then the one MIDI input.
constexpr const char* kInputNames[] = {"Read Index", "Read Trigger", "Write Index", "Write Trigger", "Clear Index",
                                       "Clear Trigger", "Clear All Trigger", "Write Event"};
constexpr const char* kOutputNames[] = {"Number of Elements", "Event"};

} // namespace midi_map
} // namespace

MIDIMap::MIDIMap()
    : MapModule({.typeId = "com.kestro.MIDIMap", .typeName = "MIDI Map",
                 .ports = {.sampleIn = 7, .sampleOut = 1, .midiIn = 1, .midiOut = 1},
                 .inputNames = midi_map::kInputNames, .outputNames = midi_map::kOutputNames},
                "MIDIMap", "VMM"),
      store_(kInitialRoom, kHeadroom) {}

// Needs the events in rising offset order, as next only moves forward. With offsets 3, 10, 10 and
// a trigger at 10, it passes over the first, stores the other two and returns 3.
std::size_t MIDIMap::writeLocked(std::int32_t index, std::int32_t s, std::size_t next) {
    const std::vector<MIDIEvent>& events = midiIn[0];
    while (next < events.size() && events[next].offset < s)
        ++next;
    for (; next < events.size() && events[next].offset == s; ++next) {
        Entry entry{index, events[next]};
        // A stored event outlives the data its pointer referred to.
        entry.event.reservedPointer = nullptr;
        // Inserting at the end of the index's range keeps its events in arrival order.
        if (!store_.insert(store_.range(index).second, entry))
            countDropped();
    }
    return next;
}

void MIDIMap::process() {
    // The render thread does not wait: while a save or load holds the store, the whole block is
    // passed over.
    if (!mutex_.tryLock())
        return;
    store_.adoptRoom();
    const std::int32_t frames = dspInfo->bufferSize;
    std::size_t next = 0;
    for (std::int32_t s = 0; s < frames; ++s) {
        // A trigger is a sample of exactly 1.0, with no edge detection: held for ten samples, it
        // reads ten times.
        if (sampleIn[ReadTriggerIn][s] == 1.0 && !store_.empty()) {
            auto [from, to] = store_.range(values::saturatedInt32(sampleIn[ReadIndexIn][s]));
            // Reads of a full index over a run of samples could outgrow the
            // room the port took: what does not fit is dropped rather than
            // allocated here, but the note-off of a note a read sent always
            // finds its place.
            std::vector<MIDIEvent>& out = midiOut[0];
            const std::size_t room = std::max(out.capacity(), MIDINoteRoom::kPortRoom);
            for (const Entry* e = from; e != to; ++e) {
                if (out.size() >= room && room_.openNotes() == 0)
                    break;  // full, and no note-off can be owed
                MIDIEvent event = e->event;
                // The stored offset belongs to the block of the write; playback needs the current
                // sample.
                event.offset = s;
                room_.add(out, event, room);
            }
        }
        if (sampleIn[WriteTriggerIn][s] == 1.0)
            next = writeLocked(values::saturatedInt32(sampleIn[WriteIndexIn][s]), s, next);
        if (sampleIn[ClearTriggerIn][s] == 1.0) {
            auto [from, to] = store_.range(values::saturatedInt32(sampleIn[ClearIndexIn][s]));
            store_.erase(from, to);
        }
        if (sampleIn[ClearAllIn][s] == 1.0)
            store_.clear();
        sampleOut[CountOut][s] = static_cast<Sample>(store_.size());
    }
    mutex_.unlock();
}

// Writes five fields per entry in the order parseStoreLocked reads them. The offset is left out,
// as a read sets its own.
void MIDIMap::formatStoreLocked(std::string& text) {
    for (const Entry& e : store_) {
        map_text::appendInteger(text, e.index);
        map_text::appendInteger(text, e.event.status);
        map_text::appendInteger(text, e.event.data1);
        map_text::appendInteger(text, e.event.data2);
        map_text::appendCents(text, e.event.cents);
    }
}

void MIDIMap::parseStoreLocked(const std::string& text) {
    const std::vector<std::string> pieces = map_text::pieces(text);
    std::vector<Entry> read;
    // Takes whole groups of five, so a cut-off last entry is ignored. An entry whose cents cannot
    // be read is skipped alone.
    for (std::size_t k = 0; k + 4 < pieces.size(); k += 5) {
        double cents = 0.0;
        if (!map_text::readNumber(pieces[k + 4], cents))
            continue;
        Entry entry{map_text::readIndex(pieces[k]), MIDIEvent{}};
        entry.event.status = map_text::readByte(pieces[k + 1]);
        entry.event.data1 = map_text::readByte(pieces[k + 2]);
        entry.event.data2 = map_text::readByte(pieces[k + 3]);
        entry.event.cents = static_cast<float>(cents);
        read.push_back(entry);
    }
    // Lookups by index range need sorted entries; the stable sort keeps events of one index in
    // text order.
    std::stable_sort(read.begin(), read.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    store_.assign(read);
}

} // namespace kestro
