/*
 * Gives each channel and controller a slot, channel * 128 + controller, and moves that slot's
 * parameter as its CC type says. createCCParameters has to lay out the ids before events can find
 * their parameters. applyCCEvents then decodes each control change, or, while learning, lets the
 * first fitting one take the type chosen for the learn. The types are not parameters, so preSave
 * writes them to an attribute and postLoad reads them back.
 */
#include "modules/midiconv/MIDICCSource.h"

#include "engine/midi/ControllerNameTable.h"
#include "engine/util/StringUtils.h"
#include "modules/midiconv/NoteRules.h"
#include "platform/log/TraceLog.h"

#include <cstdio>
#include <cstdlib>

namespace kestro {

namespace {
namespace cc_source {
constexpr const char* kAttribute = "CCTypes";
bool isCC(const MIDIEvent& e) { return note_rules::kindOf(e) == note_rules::kControlChange; }
} // namespace cc_source
} // namespace

void MIDICCSource::createCCParameters(std::int32_t base) {
    ccParametersCreated_ = true;
    ccParameterBaseId_ = base;
    for (std::int32_t ch = 0; ch < 16; ++ch) {
        for (std::int32_t n = 0; n < 128; ++n) {
            char name[128];
            std::snprintf(name, sizeof name, "CC_%03d %s %s %02d", n, controllerNames[n], "Channel ", ch + 1);
            if (Parameter* p = declare(base + ch * 128 + n, NumberDecl{.name = name, .precision = 0, .gui = GuiNone}))
                p->setSaveable(false);
            ccTypes_[static_cast<std::size_t>(ch * 128 + n)] = 0;
        }
    }
    // The flag's id follows the last slot: with base 0 the slots take 0..2047 and the flag 2048.
    assumeChannel1ParameterId_ = base + kSlots;
    declare(assumeChannel1ParameterId_, FlagDecl{.name = "Assume Channel 1", .value = false});
}

void MIDICCSource::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIParamsSource::parameterChanged(id, parameter);
    // Until the parameters exist the flag's id is still 0, which could belong to another
    // parameter, so nothing is read before then.
    if (ccParametersCreated_ && (id == ParamAllChanged || id == assumeChannel1ParameterId_))
        assumeChannel1_ = value<bool>(assumeChannel1ParameterId_, false) ? 1 : 0;
}

// single picks the float overload of setParameter for 7-bit values; 14-bit values go through as
// double. The update is fired even when the value is unchanged.
void MIDICCSource::setAbsolute(std::int32_t slot, double v, bool single) {
    Parameter* p = getParameter(ccParameterBaseId_ + slot);
    if (!p)
        return;
    if (single)
        setParameter(p, static_cast<float>(v));
    else
        setParameter(p, v);
    fireParameterUpdate(p, true);
}

void MIDICCSource::step(std::int32_t slot, std::int32_t steps) {
    Parameter* p = getParameter(ccParameterBaseId_ + slot);
    if (!p || steps == 0)
        return;
    // The sign picks the call, and the count passed on is positive either way.
    if (steps > 0)
        fireIncrement(p, steps);
    else
        fireDecrement(p, -steps);
}

// Decides whether a message fits the type being learned. The relative types accept only a single
// step up or down, so in two's complement 1 and 127 fit while 5 is passed over. A 14-bit control
// needs its partner as the very next event of the list.
bool MIDICCSource::captures(std::int32_t type, std::uint8_t n, std::uint8_t v, const MIDIEvent* next) const {
    switch (type) {
    case Absolute7:
        return true;
    case TwosComplement:
        return v == 1 || v == 127;
    case BinaryOffset:
        return v == 63 || v == 65;
    case SignedBit:
        return v == 1 || v == 65;
    case Absolute14:
        return n <= 31 && next && cc_source::isCC(*next) && note_rules::low7(next->data1) == n + 32;
    default:
        return false;
    }
}

void MIDICCSource::applyCCEvents(const std::vector<MIDIEvent>& events) {
    for (std::size_t k = 0; k < events.size(); ++k) {
        const MIDIEvent& e = events[k];
        if (!cc_source::isCC(e))
            continue;
        const MIDIEvent* next = k + 1 < events.size() ? &events[k + 1] : nullptr;
        const std::uint8_t n = note_rules::low7(e.data1), v = note_rules::low7(e.data2);
        // Channel index 2 and controller 10 give slot 266. With the flag on, every channel falls
        // on slots 0..127.
        const std::int32_t slot = assumeChannel1_ ? n : note_rules::channelOf(e) * 128 + n;
        if (isLearning()) {
            const std::int32_t type = learnCCType_;
            // The message that is captured does not move its parameter. Others arriving during the
            // learn are applied as absolute 7-bit, whatever type their slot has.
            if (!captured() && captures(type, n, v, next)) {
                ccTypes_[static_cast<std::size_t>(slot)] = type;
                capture(ccParameterBaseId_ + slot);
            } else {
                setAbsolute(slot, static_cast<double>(static_cast<float>(v) * note_rules::kInv127), true);
            }
            continue;
        }
        switch (ccTypes_[static_cast<std::size_t>(slot)]) {
        case Absolute7:
            setAbsolute(slot, static_cast<double>(static_cast<float>(v) * note_rules::kInv127), true);
            break;
        case TwosComplement:
            // 3 steps up by 3, 127 down by 1.
            step(slot, v <= 63 ? v : -(128 - v));
            break;
        case BinaryOffset:
            // 64 is the resting point: 70 steps up by 6, 60 down by 4, and 64 itself gives 0,
            // which step ignores.
            step(slot, v <= 64 ? -(64 - v) : v - 64);
            break;
        case SignedBit:
            // 3 steps up by 3, 67 down by 3.
            step(slot, v <= 64 ? v : -(v - 64));
            break;
        case Absolute14:
            // A high half without its partner right behind it changes nothing. High 64 and low 0
            // give 8192 of 16383. The partner is not skipped: the loop reaches it next and decodes
            // it by its own slot's type.
            if (next && cc_source::isCC(*next) && note_rules::low7(next->data1) == n + 32)
                setAbsolute(slot, (v * 128 + note_rules::low7(next->data2)) * note_rules::kInv16383, false);
            break;
        default:
            break;
        }
    }
}

// Slot 7 of type 1 and slot 135 of type 4 give "7,1,135,4".
std::string MIDICCSource::ccTypesText() const {
    std::string text;
    for (std::int32_t i = 0; i < kSlots; ++i) {
        const std::int32_t type = ccTypes_[static_cast<std::size_t>(i)];
        if (type == 0)
            continue;
        if (!text.empty())
            text += ',';
        text += std::to_string(i) + ',' + std::to_string(type);
    }
    return text;
}

void MIDICCSource::readCCTypes(const std::string& text) {
    std::vector<std::string> pieces;
    splitString(text, ",", pieces);
    // Pieces are read in pairs, so a last index without a type is dropped. Slots the text does not
    // name keep their type.
    for (std::size_t k = 0; k + 1 < pieces.size(); k += 2) {
        const long index = std::strtol(pieces[k].c_str(), nullptr, 10);
        long type = std::strtol(pieces[k + 1].c_str(), nullptr, 10);
        if (index < 0 || index >= kSlots)
            continue;
        // No decoding answers an unknown type: the controller would move nothing.
        if (type < Absolute7 || type > Absolute14) {
            TraceLog::errorf("CCTypes: slot %ld has no CC type %ld; loaded as absolute 7-bit", index, type);
            type = Absolute7;
        }
        // The remainder is the controller number: slot 168 is controller 40, so type 4 becomes 0
        // there.
        if (type == Absolute14 && index % 128 > 31) {
            TraceLog::errorf("CCTypes: controller %ld of slot %ld has no 14-bit partner; loaded as absolute 7-bit",
                             index % 128, index);
            type = Absolute7;
        }
        ccTypes_[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(type);
    }
}

void MIDICCSource::preSave() {
    MIDIParamsSource::preSave();
    const std::string text = ccTypesText();
    // All types back to absolute 7-bit: a text kept from an earlier save
    // would give the old types back on the next load.
    if (text.empty())
        attributes.erase(cc_source::kAttribute);
    else
        setAttribute(cc_source::kAttribute, text);
}

void MIDICCSource::postLoad() {
    MIDIParamsSource::postLoad();
    if (hasAttribute(cc_source::kAttribute))
        readCCTypes(getAttribute(cc_source::kAttribute));
}

} // namespace kestro
