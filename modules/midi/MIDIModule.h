#pragma once

#include "engine/core/Sample.h"
#include "engine/module/KitModule.h"
#include "engine/module/MIDINoteRoom.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Output names of the two-way filters.
inline constexpr const char* kFilterOutputNames[] = {"Filtered Output", "Rejected Output"};

// The base of the MIDI filter and remapper modules: the module kit plus the
// few steps they all take on events. Events passed on are copied whole;
// events made here carry the source's offset and zero in every further
// field. Values from outside (parameters, audio) are clamped before they
// reach a status or data byte, so no module sends a byte its kind does not
// allow.
//
// An output takes as many events a block as the engine reserved for it;
// what does not fit is dropped, never allocated on the render thread. Room
// is kept for the note-off of every note an output sent and did not end
// yet, so a flood can drop a note-on but never the end of one that went out.
class MIDIModule : public KitModule {
public:
    // The two outputs of every two-way filter.
    enum FilterOutputs : std::uint32_t { FilteredOut = 0, RejectedOut = 1 };
    // The events a MIDI port takes in one block.
    static constexpr std::size_t kOutputRoom = MIDINoteRoom::kPortRoom;

protected:
    // GUI thread.
    explicit MIDIModule(const ModuleShape& shape);

    // --- status byte tests ---------------------------------------------------------
    static std::uint8_t kindOf(const MIDIEvent& e) { return static_cast<std::uint8_t>(e.status & 0xF0); }
    static std::uint8_t channelOf(const MIDIEvent& e) { return static_cast<std::uint8_t>(e.status & 0x0F); }
    static bool isNote(const MIDIEvent& e) { return (e.status & 0xE0) == 0x80; }
    static bool isNoteOn(const MIDIEvent& e) { return kindOf(e) == 0x90 && (e.data2 & 0x7F) != 0; }
    static bool isNoteOff(const MIDIEvent& e) { return isNote(e) && !isNoteOn(e); }
    // A status byte of 0x80 .. 0xEF: the low four bits are a channel.
    static bool isChannelMessage(const MIDIEvent& e) { return e.status >= 0x80 && e.status < 0xF0; }


    // Render thread: appends to MIDI output k when it has room (see above).
    void send(std::uint32_t output, const MIDIEvent& e);
    // Render thread: the events of MIDI input 0 for this block.
    const std::vector<MIDIEvent>& input() const { return midiIn[0]; }

    // Render thread: audio input k at the event's offset, the offset clamped
    // into the block (events from outside may carry any offset).
    Sample audioAt(std::uint32_t input, std::int32_t offset) const;

    // The integer a real value gives by truncation toward zero, clamped to
    // lo .. hi as a real first (not a number gives 0, clamped).
    static std::int32_t truncatedInRange(double value, std::int32_t lo, std::int32_t hi);
    // Any thread: parameter id read as an integer and clamped to lo .. hi, so
    // that a value a layout stored out of range cannot leave its range.
    std::int32_t intInRange(std::int32_t id, std::int32_t lo, std::int32_t hi, std::int32_t fallback = 0);

    // GUI thread: a choice parameter over `choices` (value = index), with the
    // shared cached-list properties when cacheName is not empty.
    Parameter* declareChoices(std::int32_t id, const std::string& name, const std::vector<std::string>& choices,
                              double value, const char* cacheName);
    // GUI thread: windows show p's choices through the one cached list listName.
    static void shareChoiceList(Parameter* p, const char* listName);

private:
    std::vector<MIDINoteRoom> open_;  // per MIDI output; render thread after construction
};

// Names built from the shared tables, as the MIDI modules show them.
// " CC#  7 : Channel Volume" for format " CC#%3d : %s".
std::string controllerText(const char* format, int controller);
// "C5 Note: 60" for format "%s Note:%3d".
std::string noteText(const char* format, int note);
// noteText and controllerText of every note or controller 0 .. 127.
std::vector<std::string> noteTexts(const char* format);
std::vector<std::string> controllerTexts(const char* format);
// The texts of format applied to each of 0 .. count - 1 plus `add`.
std::vector<std::string> numberedTexts(const char* format, int count, int add = 0);

} // namespace kestro
