/*
 * Keeps a byte curve that parameterChanged refills from the parameters and process reads, each
 * entry a relaxed atomic shared between the two. Derived classes decide through maps which events
 * use it.
 */
#include "modules/midi/MIDIGraphRemapper.h"

namespace kestro {

MIDIGraphRemapper::MIDIGraphRemapper(const ModuleShape& shape, const char* entryFormat, bool zeroAsOne)
    : MIDIModule(shape), zeroAsOne_(zeroAsOne) {
    const std::vector<std::string> names = numberedTexts(entryFormat, 128);
    const std::vector<std::string> values = numberedTexts("%3d", 128);
    for (std::int32_t i = 0; i < 128; ++i) {
        declareChoices(i, names[static_cast<std::size_t>(i)], values, i, "0127");
        table_[i] = static_cast<std::uint8_t>(i);
    }
}

void MIDIGraphRemapper::readEntry(std::int32_t id) {
    // The fallback is the entry's own index, which keeps that point of the curve on the identity.
    std::int32_t v = intInRange(id, 0, 127, id);
    if (zeroAsOne_ && v == 0)
        v = 1;
    table_[id] = static_cast<std::uint8_t>(v);
}

void MIDIGraphRemapper::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        for (std::int32_t i = 0; i < 128; ++i)
            readEntry(i);
    } else if (id >= 0 && id < 128) {
        readEntry(id);
    }
}

void MIDIGraphRemapper::process() {
    for (MIDIEvent e : input()) {
        // The bound is tested first because data 2 is a byte that can reach 255, past the last
        // entry.
        if (e.data2 < 128 && maps(e))
            e.data2 = table_[e.data2];
        send(0, e);
    }
}

} // namespace kestro
