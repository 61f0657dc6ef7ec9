#include "modules/midiseq/MIDIQuantizer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteMonitor.h"
#include "engine/sync/SyncInfo.h"
#include "modules/midiseq/FrameDelayLine.h"
#include "modules/midiseq/QuarterNoteLine.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kestro {

namespace {
namespace quantizer {

constexpr const char* kGridChoices[] = {"1/1",  "1/2",  "1/3",  "1/4",  "1/6",  "1/8",  "1/12",
                                        "1/16", "1/24", "1/32", "1/48", "1/64", "1/96", "1/192"};
constexpr double kGridDenominators[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 192};
constexpr const char* kBasicInputNames[] = {"Duration in PPQ, ]0.0, ...]"};

bool isNoteOn(const MIDIEvent& e) { return (e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) != 0; }

} // namespace quantizer
} // namespace

MIDIQuantizer::MIDIQuantizer(bool basic)
    : KitModule(basic ? ModuleShape{.typeId = "com.kestro.MIDIQuantizer.basic", .typeName = "MIDI Quantizer",
                                    .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1},
                                    .capabilitiesOn = CapSyncFollower, .inputNames = quantizer::kBasicInputNames}
                      : ModuleShape{.typeId = "com.kestro.MIDIQuantizer", .typeName = "MIDI Quantizer",
                                    .ports = {.midiIn = 1, .midiOut = 1}, .capabilitiesOn = CapSyncFollower}),
      basic_(basic) {
    if (!basic_)
        declare(GridId, ChoiceDecl{.name = "Quantize to next", .choices = quantizer::kGridChoices, .value = 3.0});
    declare(QuantizeStartId, FlagDecl{.name = "Quantize Note Start", .value = true});
    declare(QuantizeEndId, FlagDecl{.name = "Quantize Note End", .value = false});
    queue_.reserve(FrameDelayLine::kRoom, FrameDelayLine::kNoteOffRoom);
    open_.reserve(kOpenNoteRoom);
}

double MIDIQuantizer::gridOfChoice(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(quantizer::kGridDenominators)))
        return 0.0;
    return 4.0 / quantizer::kGridDenominators[index];
}

void MIDIQuantizer::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (!basic_ && (id == GridId || id == ParamAllChanged)) {
        const double g = gridOfChoice(value(GridId, 3));
        if (g > 0)
            grid_ = g;
    }
    if (id == QuantizeStartId || id == ParamAllChanged)
        quantizeStart_ = value(QuantizeStartId, true);
    if (id == QuantizeEndId || id == ParamAllChanged)
        quantizeEnd_ = value(QuantizeEndId, false);
}

double MIDIQuantizer::gridAt(std::int32_t offset) const {
    const std::int32_t last = std::max(dspInfo->bufferSize - 1, 0);
    const double g = sampleIn && sampleIn[DurationIn] ? sampleIn[DurationIn][std::clamp(offset, 0, last)] : 0.0;
    return g > 0 && std::isfinite(g) ? g : 1.0;
}

// Where the block starts: the followed source's position while it plays,
// else where the previous block ended.
double MIDIQuantizer::blockStart(double q) {
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    if (!info || !info->playing || !std::isfinite(info->ppqPos))
        return position_;
    const double p = info->ppqPos;
    // A jump back (a loop wrap, a relocation) leaves every waiting event
    // behind the new range; a jump forward those due before it. Either way
    // they leave now rather than never.
    const double halfSample = 0.5 * q / std::max(dspInfo->bufferSize, 1);
    flushStranded(p, positioned_ && p < position_ - halfSample);
    return p;
}

void MIDIQuantizer::flushStranded(double p, bool all) {
    std::vector<MIDIEvent>& out = midiOut[0];
    while (!queue_.empty() && (all || queue_.front().due < p) && DueQueue<double>::hasRoom(out)) {
        MIDIEvent e = queue_.front().event;
        e.offset = 0;
        out.push_back(e);
        queue_.pop();
    }
}

void MIDIQuantizer::process() {
    namespace line = quarter_note_line;
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    const std::int32_t b = dspInfo->bufferSize;
    const double tempo = line::checkedTempo(info ? info->tempo : line::kFreeTempo);
    const double q = line::blockQuarterNotes(b, dspInfo->sampleRate, tempo);
    const double halfSample = 0.5 * q / std::max(b, 1);
    double grid = basic_ ? gridAt(0) : static_cast<double>(grid_);
    const double p = blockStart(q);

    std::vector<MIDIEvent>& out = midiOut[0];
    for (const MIDIEvent& e : midiIn[0]) {
        if (basic_)
            grid = gridAt(e.offset);
        const double due = dueOf(e, line::positionOf(e.offset, p, q, b), grid, halfSample);
        if (!queue_.push(due, e) && DueQueue<double>::isNoteOff(e))
            out.push_back(e);
    }

    position_ = line_.after(p, b, dspInfo->sampleRate, tempo);
    positioned_ = true;
    while (!queue_.empty() && line::dueIn(queue_.front().due, p, q, b) && DueQueue<double>::hasRoom(out)) {
        MIDIEvent e = queue_.front().event;
        e.offset = line::offsetOf(queue_.front().due, p, q, b);
        out.push_back(e);
        queue_.pop();
    }
}

// Lines are whole multiples of the grid, so that events moved onto one line
// from different places meet exactly there; before 0 the nearest line above
// counts, as after it.
double MIDIQuantizer::nextLine(double x, double grid, double halfSample) const {
    const double below = std::floor(x / grid);
    const double r = x - below * grid;
    // On a line, to within half a sample: the event is on time already.
    if (std::fabs(r) <= halfSample || grid - r <= halfSample)
        return x;
    return (below + 1.0) * grid;
}

// Cents compare as the note monitor's keys do, so that a note carrying NaN
// finds its record again at its note off and the order stays strict.
std::vector<MIDIQuantizer::OpenNote>::iterator MIDIQuantizer::findOpen(const MIDIEvent& e) {
    const OpenNote key{static_cast<std::uint8_t>(e.status & 0x0F), static_cast<std::uint8_t>(e.data1 & 0x7F), e.cents,
                       0.0, 0.0};
    return std::lower_bound(open_.begin(), open_.end(), key, [](const OpenNote& a, const OpenNote& b) {
        if (a.channel != b.channel || a.note != b.note)
            return std::tie(a.channel, a.note) < std::tie(b.channel, b.note);
        return MIDINoteMonitor::centsBefore(a.cents, b.cents);
    });
}

bool MIDIQuantizer::isOpen(std::vector<OpenNote>::iterator at, const MIDIEvent& e) const {
    return at != open_.end() && at->channel == (e.status & 0x0F) && at->note == (e.data1 & 0x7F) &&
           MIDINoteMonitor::sameCents(at->cents, e.cents);
}

double MIDIQuantizer::dueOf(const MIDIEvent& e, double t, double grid, double halfSample) {
    const bool start = quantizeStart_, end = quantizeEnd_;
    const std::uint8_t kind = e.status & 0xF0;
    // With both flags cleared a note off still follows a note on moved
    // while they were set: at its own place it would leave first, and the
    // note would sound on for good.
    if (!start && !end && !((kind == 0x80 || kind == 0x90) && !quantizer::isNoteOn(e)))
        return t;
    if (quantizer::isNoteOn(e)) {
        const double due = start ? nextLine(t, grid, halfSample) : t;
        const auto at = findOpen(e);
        if (isOpen(at, e))
            return due;
        // Not remembered, its note off keeps its own place: so must it.
        if (open_.size() >= kOpenNoteRoom)
            return t;
        open_.insert(at, OpenNote{static_cast<std::uint8_t>(e.status & 0x0F), static_cast<std::uint8_t>(e.data1 & 0x7F),
                                  e.cents, t, due});
        return due;
    }
    if (kind == 0x80 || kind == 0x90) {
        const auto at = findOpen(e);
        if (!isOpen(at, e))
            return t;
        double due = t - at->arrival + at->due;
        if (end)
            due = nextLine(due, grid, halfSample);
        open_.erase(at);
        return due;
    }
    return nextLine(t, grid, halfSample);
}

} // namespace kestro
