// The control family's render side takes no heap room once it runs: each
// module is given input that makes it work on every block (steps, messages,
// records, linked targets moved, a moving sync position), and the blocks
// after the first must allocate nothing.
#include "engine/sync/SyncSource.h"
#include "modules/control/MIDIMessageCreator.h"
#include "modules/control/MIDIMessageExtractor.h"
#include "modules/control/MIDISysExMessageCreator.h"
#include "modules/control/MatrixSequencer.h"
#include "modules/control/ParameterModulator.h"
#include "modules/control/ParameterModulatorRelative.h"
#include "modules/control/VorbelClock.h"
#include "modules/control/XY.h"
#include "modules/values/TriggerToGate.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace control_render_allocation_test {

using test::MIDIDriven;

// A module at work: block(k) runs render block k; worked() tells that the
// last block did the module's job. keep holds what the module works with
// (a link target, a sync source) and goes after it: the module leaves its
// source and links when it goes.
struct Rig {
    std::shared_ptr<void> keep;
    std::unique_ptr<test::MIDIDriver> driver;
    std::function<void(int)> block;
    std::function<bool()> worked;
};

// 0, 1, 0, 1, ...: a new cell on every sample.
std::vector<double> alternating(int samples) {
    std::vector<double> v(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        v[static_cast<std::size_t>(i)] = i % 2;
    return v;
}

// 0, 1, 2, ...: a new byte on every sample.
std::vector<double> ramp(int samples) {
    std::vector<double> v(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        v[static_cast<std::size_t>(i)] = i;
    return v;
}

Rig audioSequencer(unsigned size) {
    auto m = std::make_unique<MIDIDriven<MatrixSequencer>>(size, size, MatrixSequencer::Audio);
    auto* s = m.get();
    s->setAudio(MatrixSequencer::ColumnIn, alternating(s->blockSize()));
    return {nullptr, std::move(m), [s](int) { s->runHeld(); },
            [s] { return s->audioOut(MatrixSequencer::TriggerOut)[1] == 1.0; }};
}

// A note off and on for every sample of a 4096-sample block: more than the
// room the output port took, which must stay full rather than grow (even
// in the first block).
Rig midiSequencer(unsigned size) {
    auto m = std::make_unique<MIDIDriven<MatrixSequencer>>(size, size, MatrixSequencer::MIDI);
    auto* s = m.get();
    s->changeContext(4096);
    s->setAudio(MatrixSequencer::ColumnIn, alternating(s->blockSize()));
    const std::size_t room = s->out().capacity();
    return {nullptr, std::move(m), [s](int) { s->runHeld(); }, [s, room] {
                return room > 0 && room < 2u * static_cast<std::size_t>(s->blockSize()) &&
                       s->out().capacity() == room && s->out().size() == room;
            }};
}

Rig messageCreator() {
    auto m = std::make_unique<MIDIDriven<MIDIMessageCreator>>(0);
    auto* s = m.get();
    s->setAudio(MIDIMessageCreator::Data0In, 0x90);
    s->setAudio(MIDIMessageCreator::Data1In, ramp(s->blockSize()));
    s->setAudio(MIDIMessageCreator::Data2In, 100);
    return {nullptr, std::move(m), [s](int) { s->runHeld(); },
            [s] { return s->out().size() == static_cast<std::size_t>(s->messageLimit()); }};
}

Rig messageExtractor() {
    auto m = std::make_unique<MIDIDriven<MIDIMessageExtractor>>(0);
    auto* s = m.get();
    // More messages than the walk first has room for.
    for (int i = 0; i < 60; ++i)
        s->input().push_back(test::midiEvent(static_cast<std::uint8_t>(i % 2 ? 0xB0 : 0x90), 60, 100, i));
    return {nullptr, std::move(m), [s](int) { s->runHeld(); },
            [s] { return s->audioOut(0)[58] == 0x90 && s->audioOut(0)[59] == 0xB0; }};
}

// Every byte input connected and ramping: a record on every sample.
Rig sysExCreator(int bytes) {
    auto m = std::make_unique<MIDIDriven<MIDISysExMessageCreator>>(bytes);
    auto* s = m.get();
    for (int k = 0; k < bytes; ++k) {
        s->connectionStateChanged(DirectionInput, static_cast<std::uint32_t>(k), 0);
        s->setAudio(static_cast<std::uint32_t>(k), ramp(s->blockSize()));
    }
    return {nullptr, std::move(m), [s](int) { s->runHeld(); },
            [s] { return s->sysExList().size() == static_cast<std::size_t>(s->blockSize()); }};
}

// A target whose parameterChanged calls land in room taken beforehand.
struct Target {
    Target() { source.changed.reserve(1000); }
    test::RecordingSource source{"Target"};
    Parameter* value = source.addDouble(0, "Value", 5.0, 0.0, 10.0);
    Parameter* steps = source.addInt(1, "Steps", 50, 0, 100);
};

// The input's largest sample alternates between blocks, so each block sends.
Rig absoluteModulator(unsigned passthrough, bool trigger) {
    auto m = std::make_unique<MIDIDriven<ParameterModulator>>(passthrough, trigger, 0);
    auto* s = m.get();
    auto target = std::make_shared<Target>();
    s->addLink(ParameterModulator::ModulationId, target->value);
    if (trigger)
        s->setAudio(ParameterModulator::TriggerIn, 1.0);
    Target* t = target.get();
    auto sent = std::make_shared<std::size_t>(0);
    return {target, std::move(m),
            [s, t, sent](int k) {
                *sent = t->source.changed.size();
                s->setAudio(ParameterModulator::ValueIn, k % 2 ? 0.2 : 0.7);
                s->runHeld();
            },
            [t, sent] { return t->source.changed.size() == *sent + 1; }};
}

std::int32_t stepsOf(const Target& t) {
    std::int32_t v = 0;
    t.steps->getValue(v);
    return v;
}

// Three steps up, then three down, block by block (from 50 to 53 and back).
Rig relativeModulator(unsigned passthrough) {
    auto m = std::make_unique<MIDIDriven<ParameterModulatorRelative>>(passthrough, 0);
    auto* s = m.get();
    auto target = std::make_shared<Target>();
    s->addLink(ParameterModulatorRelative::RelativeId, target->steps);
    Target* t = target.get();
    auto told = std::make_shared<std::size_t>(0);
    return {target, std::move(m),
            [s, t, told](int k) {
                *told = t->source.changed.size();
                s->setAudio(0, k % 2 ? -3.0 : 3.0);
                s->runHeld();
            },
            [t, told] { return t->source.changed.size() == *told + 1 && stepsOf(*t) == 53; }};
}

#if VORBEL_HAS_DISCRETE
using test::valueEvent;

// The discrete forms keep their input events over blocks, so every block
// sees the same two values and sends both.
Rig discreteModulator(unsigned passthrough) {
    auto m = std::make_unique<MIDIDriven<ParameterModulator>>(passthrough, false, 1);
    auto* s = m.get();
    auto target = std::make_shared<Target>();
    s->addLink(ParameterModulator::ModulationId, target->value);
    s->discreteInput(0) = {valueEvent(3, 0.2), valueEvent(9, 0.7)};
    Target* t = target.get();
    auto sent = std::make_shared<std::size_t>(0);
    return {target, std::move(m),
            [s, t, sent](int) {
                *sent = t->source.changed.size();
                s->runHeld();
            },
            [t, sent] { return t->source.changed.size() == *sent + 2; }};
}

Rig discreteRelativeModulator(unsigned passthrough) {
    auto m = std::make_unique<MIDIDriven<ParameterModulatorRelative>>(passthrough, 1);
    auto* s = m.get();
    auto target = std::make_shared<Target>();
    s->addLink(ParameterModulatorRelative::RelativeId, target->steps);
    s->discreteInput(0) = {valueEvent(3, 3.0), valueEvent(9, -3.0)};
    Target* t = target.get();
    auto told = std::make_shared<std::size_t>(0);
    return {target, std::move(m),
            [s, t, told](int) {
                *told = t->source.changed.size();
                s->runHeld();
            },
            [t, told] { return t->source.changed.size() == *told + 2 && stepsOf(*t) == 50; }};
}

Rig discreteMessageCreator() {
    auto m = std::make_unique<MIDIDriven<MIDIMessageCreator>>(1);
    auto* s = m.get();
    s->discreteInput(MIDIMessageCreator::Data0In) = {valueEvent(0, 0x90)};
    s->discreteInput(MIDIMessageCreator::Data1In) = {valueEvent(0, 60), valueEvent(20, 61)};
    s->discreteInput(MIDIMessageCreator::Data2In) = {valueEvent(0, 100)};
    s->discreteInput(MIDIMessageCreator::TriggerIn) = {valueEvent(30, 1.0), valueEvent(40, 1.0)};
    return {nullptr, std::move(m), [s](int) { s->runHeld(); }, [s] { return s->out().size() == 4u; }};
}

Rig discreteMessageExtractor() {
    auto m = std::make_unique<MIDIDriven<MIDIMessageExtractor>>(1);
    auto* s = m.get();
    for (int i = 0; i < 60; ++i)
        s->input().push_back(test::midiEvent(0x90, static_cast<std::uint8_t>(i), 100, i));
    return {nullptr, std::move(m), [s](int) { s->runHeld(); },
            [s] { return s->discreteOutput(1).size() == 60u; }};
}
#endif

Rig xy() {
    auto m = std::make_unique<MIDIDriven<XY>>();
    auto* s = m.get();
    s->set(XY::XId, 0.25);
    return {nullptr, std::move(m), [s](int) { s->runHeld(); },
            [s] { return s->audioOut(XY::XOut).back() == 0.25; }};
}

Rig triggerToGate() {
    auto m = std::make_unique<MIDIDriven<TriggerToGate>>();
    auto* s = m.get();
    std::vector<double> triggers(static_cast<std::size_t>(s->blockSize()), 0.0);
    for (std::size_t i = 0; i < triggers.size(); i += 8)
        triggers[i] = 1.0;
    s->setAudio(TriggerToGate::TriggerIn, triggers);
    s->setAudio(TriggerToGate::GateTimeIn, 3.0);
    return {nullptr, std::move(m), [s](int) { s->runHeld(); }, [s] {
                const std::vector<double> gate = s->audioOut(TriggerToGate::GateOut);
                return gate[8] == 1.0 && gate[10] == 1.0 && gate[11] == 0.0;
            }};
}

// A playing host: a quarter a block, handed out once a block as the
// engine's sync manager does.
class Host : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }
};

Rig clock() {
    auto m = std::make_unique<MIDIDriven<VorbelClock>>();
    auto* s = m.get();
    auto host = std::make_shared<Host>();
    host->getSourceSyncInfo().numerator = 4;
    host->getSourceSyncInfo().denominator = 4;
    s->setSyncSource(host.get());
    host->addListener(s);
    Host* h = host.get();
    return {host, std::move(m),
            [s, h](int k) {
                h->getSourceSyncInfo().ppqPos = k;
                h->connectListeners();
                s->runHeld();
                s->clockTick(static_cast<std::uint64_t>(k) * 64, false);
            },
            [s] { return s->sampleCount() == 9 * 64 && s->musicalTime().ppq == 8.0; }};
}

TEST(ControlRenderAllocationTest, BlocksAfterTheFirstAllocateNothingWhileWorking) {
    struct Entry {
        const char* what;
        std::function<Rig()> make;
    };
    const Entry entries[] = {
        {"matrix sequencer 4x4", [] { return audioSequencer(4); }},
        {"matrix sequencer 8x8", [] { return audioSequencer(8); }},
        {"MIDI matrix sequencer 4x4, output full", [] { return midiSequencer(4); }},
        {"MIDI matrix sequencer 8x8, output full", [] { return midiSequencer(8); }},
        {"message creator", messageCreator},
        {"message extractor", messageExtractor},
        {"SysEx creator 8", [] { return sysExCreator(8); }},
        {"SysEx creator 16", [] { return sysExCreator(16); }},
        {"SysEx creator 32", [] { return sysExCreator(32); }},
        {"parameter modulator", [] { return absoluteModulator(0, false); }},
        {"parameter modulator, trigger", [] { return absoluteModulator(0, true); }},
        {"parameter modulator passthrough", [] { return absoluteModulator(1, false); }},
        {"parameter modulator passthrough, trigger", [] { return absoluteModulator(1, true); }},
        {"parameter modulator relative", [] { return relativeModulator(0); }},
        {"parameter modulator relative passthrough", [] { return relativeModulator(1); }},
#if VORBEL_HAS_DISCRETE
        {"discrete parameter modulator", [] { return discreteModulator(0); }},
        {"discrete parameter modulator passthrough", [] { return discreteModulator(1); }},
        {"discrete parameter modulator relative", [] { return discreteRelativeModulator(0); }},
        {"discrete parameter modulator relative passthrough", [] { return discreteRelativeModulator(1); }},
        {"discrete message creator", discreteMessageCreator},
        {"discrete message extractor", discreteMessageExtractor},
#endif
        {"XY", xy},
        {"trigger to gate", triggerToGate},
        {"clock", clock},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        Rig rig = e.make();
        int k = 0;
        test::expectSecondBlockAllocatesNothing([&] { rig.block(k++); }, 8);
        EXPECT_TRUE(rig.worked());
        rig.driver.reset();
    }
}

} // namespace control_render_allocation_test
} // namespace kestro
