/*
 * Routes MIDI inputs to outputs and, when asked, ends the notes and sustain pedals a closing route
 * leaves held. While a route is open, process follows its notes and pedals; when it finds the
 * route closed after an open block, it sends the matching ends to the output. parameterChanged
 * leaves the monitors and pedal bits to process and asks by flag for them to be cleared. initDSP
 * must run first, as it builds the monitors, without which process passes nothing.
 */
#include "modules/routing/MIDIMatrix2.h"

#include "engine/module/NumberedTypeId.h"

namespace kestro {

MIDIMatrix2::MIDIMatrix2(std::int32_t count)
    : MIDIMatrix2({.typeId = numberedTypeId("MIDIMatrix2", count).c_str(), .typeName = "MIDI Matrix",
                   .ports = {.midiIn = static_cast<std::uint32_t>(count), .midiOut = static_cast<std::uint32_t>(count)}},
                  count) {}

MIDIMatrix2::MIDIMatrix2(const ModuleShape& shape, std::int32_t count)
    : Matrix2(shape, count, false),
      previousRouting_(new RelaxedAtomic<std::int32_t>[static_cast<std::size_t>(count * count)]),
      rooms_(new MIDINoteRoom[static_cast<std::size_t>(count)]) {
    // Reserved here so that collecting up to that many note ends in process needs no allocation.
    closing_.reserve(kHeldNotesPerRoute);
    declare(closeNotesId(), FlagDecl{.name = "Close MIDI Notes"});
    declare(closeSustainId(), FlagDecl{.name = "Close Sustain Pedal"});
}

void MIDIMatrix2::initDSP() {
    Matrix2::initDSP();
    const auto routes = static_cast<std::size_t>(crossPointCount);
    for (std::size_t k = 0; k < routes; ++k)
        previousRouting_[k] = 0;
    pedals_.assign(routes, 0);
    // The monitors are built again only when the number of routes has changed; otherwise the loop
    // below just empties them.
    if (monitors_.size() != routes) {
        monitors_.clear();
        monitors_.reserve(routes);
        for (std::size_t k = 0; k < routes; ++k)
            monitors_.emplace_back(16, kHeldNotesPerRoute);
    }
    for (MIDINoteMonitor& m : monitors_)
        m.forgetAll();
    for (std::int32_t out = 0; out < matrixSize; ++out)
        rooms_[static_cast<std::size_t>(out)].clear();
}

void MIDIMatrix2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Matrix2::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        // Old and new state are made equal, so once this has run, a route closed by a whole new
        // set of values is no open-to-closed change to process and sends no ends.
        for (std::int32_t k = 0; k < crossPointCount; ++k)
            previousRouting_[static_cast<std::size_t>(k)] = routeValue(k);
        closeNotes_ = value<bool>(closeNotesId(), false);
        closeSustain_ = value<bool>(closeSustainId(), false);
    } else if (id == closeNotesId()) {
        closeNotes_ = value<bool>(closeNotesId(), false);
        // The render thread works on the held notes, so it is only asked to drop them; kept, they
        // could be closed long after they ended, once the option is on again.
        if (!closeNotes_)
            forgetNotes_.store(true, std::memory_order_release);
    } else if (id == closeSustainId()) {
        closeSustain_ = value<bool>(closeSustainId(), false);
        if (!closeSustain_)
            forgetPedals_.store(true, std::memory_order_release);
    }
}

void MIDIMatrix2::process() {
    if (monitors_.empty())
        return;
    if (forgetNotes_.exchange(false, std::memory_order_acquire))
        for (MIDINoteMonitor& m : monitors_)
            m.forgetAll();
    if (forgetPedals_.exchange(false, std::memory_order_acquire))
        std::fill(pedals_.begin(), pedals_.end(), 0);
    const bool closeNotes = closeNotes_;
    const bool closeSustain = closeSustain_;
    for (std::int32_t in = 0; in < matrixSize; ++in) {
        const std::vector<MIDIEvent>& events = midiIn[in];
        for (std::int32_t out = 0; out < matrixSize; ++out) {
            // Routes are numbered input by input: from 0, input 2 to output 3 of an 8 x 8 matrix
            // is 2 x 8 + 3 = 19.
            const std::int32_t route = in * matrixSize + out;
            const auto r = static_cast<std::size_t>(route);
            std::vector<MIDIEvent>& target = midiOut[out];
            MIDINoteRoom& room = rooms_[static_cast<std::size_t>(out)];
            const std::int32_t now = routeValue(route);
            if (now != 0) {
                for (const MIDIEvent& e : events) {
                    // Controller 64, the sustain pedal, sets or clears its channel's bit: status
                    // 0xB3 with data2 at 64 or above sets bit 3, below 64 clears it.
                    if (closeSustain && (e.status & 0xF0) == 0xB0 && (e.data1 & 0x7F) == 64) {
                        const auto bit = static_cast<std::uint16_t>(1u << (e.status & 0x0F));
                        pedals_[r] = (e.data2 & 0x40) ? (pedals_[r] | bit) : (pedals_[r] & ~bit);
                    }
                    room.add(target, e);
                }
                if (closeNotes)
                    for (const MIDIEvent& e : events)
                        monitors_[r].monitorEvent(e);
            } else if (previousRouting_[r] != 0) {
                // Reached once per closing, since previousRouting_ becomes 0 below.
                if (closeNotes) {
                    closing_.clear();
                    for (std::uint32_t ch = 0; ch < 16; ++ch)
                        monitors_[r].closeNotes(closing_, 0, ch);
                    room.append(target, closing_);
                }
                if (closeSustain)
                    for (std::uint32_t ch = 0; ch < 16; ++ch)
                        if (pedals_[r] & (1u << ch)) {
                            MIDIEvent off;
                            off.status = static_cast<std::uint8_t>(0xB0 | ch);
                            off.data1 = 64;
                            room.add(target, off);
                        }
                // Cleared even when the option is off, so no old pedal bit outlives the closed
                // route.
                pedals_[r] = 0;
            }
            previousRouting_[r] = now;
        }
    }
}

} // namespace kestro
