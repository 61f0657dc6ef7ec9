/*
 * Supplies the steps the MIDI modules share: bounded sending, audio lookup at an event, clamped
 * number reads and the building of choice names. open_ holds one entry per declared MIDI output,
 * and send passes each event through it; an event pushed straight into midiOut would miss that
 * note accounting.
 */
#include "modules/midi/MIDIModule.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/midi/ControllerNameTable.h"
#include "engine/midi/NoteNameTable.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro {

MIDIModule::MIDIModule(const ModuleShape& shape) : KitModule(shape), open_(shape.ports.midiOut) {}

void MIDIModule::send(std::uint32_t output, const MIDIEvent& e) {
    std::vector<MIDIEvent>& out = midiOut[output];
    // A port the engine did not reserve may still grow to the usual room.
    const std::size_t room = std::max(out.capacity(), kOutputRoom);
    if (output < open_.size())
        open_[output].add(out, e, room);
    else if (out.size() < room)
        out.push_back(e);
}

Sample MIDIModule::audioAt(std::uint32_t input, std::int32_t offset) const {
    // Without DSP info, or with an empty buffer, last is 0, which keeps the clamp bounds in order.
    // In a block of 512, offset 600 reads sample 511.
    const std::int32_t last = dspInfo ? std::max(dspInfo->bufferSize - 1, 0) : 0;
    return sampleIn[input][std::clamp(offset, 0, last)];
}

std::int32_t MIDIModule::truncatedInRange(double value, std::int32_t lo, std::int32_t hi) {
    // Not a number would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(value))
        value = 0.0;
    return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

std::int32_t MIDIModule::intInRange(std::int32_t id, std::int32_t lo, std::int32_t hi, std::int32_t fallback) {
    return std::clamp(value<std::int32_t>(id, fallback), lo, hi);
}

Parameter* MIDIModule::declareChoices(std::int32_t id, const std::string& name, const std::vector<std::string>& choices,
                                      double value, const char* cacheName) {
    // texts only borrows the characters of choices, so its pointers hold no longer than those
    // strings do.
    std::vector<const char*> texts;
    texts.reserve(choices.size());
    for (const std::string& c : choices)
        texts.push_back(c.c_str());
    Parameter* p = declare(id, ChoiceDecl{.name = name.c_str(), .choices = texts, .value = value});
    // A null result from declare is returned as it is, with no properties set.
    if (p && cacheName && *cacheName)
        shareChoiceList(p, cacheName);
    return p;
}

void MIDIModule::shareChoiceList(Parameter* p, const char* listName) {
    p->setProperty("useCachedChoice", "1");
    p->setProperty("cachedChoiceName", listName);
}

std::string controllerText(const char* format, int controller) {
    char text[128];
    // The mask limits the name lookup only; the number is printed as given. format takes the
    // number first, then the name, the reverse of noteText.
    std::snprintf(text, sizeof text, format, controller, controllerNames[controller & 0x7F]);
    return text;
}

std::string noteText(const char* format, int note) {
    char text[64];
    std::snprintf(text, sizeof text, format, noteNames[note & 0x7F], note);
    return text;
}

std::vector<std::string> noteTexts(const char* format) {
    std::vector<std::string> texts;
    for (int n = 0; n < kNoteCount; ++n)
        texts.push_back(noteText(format, n));
    return texts;
}

std::vector<std::string> controllerTexts(const char* format) {
    std::vector<std::string> texts;
    for (int n = 0; n < kControllerCount; ++n)
        texts.push_back(controllerText(format, n));
    return texts;
}

std::vector<std::string> numberedTexts(const char* format, int count, int add) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count));
    char text[64];
    for (int k = 0; k < count; ++k) {
        // format must hold a single integer conversion. A count of 16 with add 1 numbers the texts
        // 1 .. 16.
        std::snprintf(text, sizeof text, format, k + add);
        texts.emplace_back(text);
    }
    return texts;
}

} // namespace kestro
