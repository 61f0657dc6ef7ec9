#pragma once

#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/poly/VoiceCloner.h"

#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ProbeModule.h"

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <numbers>
#include <vector>

// Voices and signals for the container tests.

namespace kestro::test {

// A voice: MIDI in; output 0 carries `level` while a note sounds, output 1
// the activity signal: 1 while held and for `releaseBlocks` blocks after
// the note-off, then `lastActivity` in the last block of the release.
// Exports parameter 0 ("Level").
class VoiceSynth : public ProbeModule {
public:
    static constexpr std::int32_t kLevel = 0;

    VoiceSynth() : ProbeModule(PortCounts{.sampleOut = 2, .midiIn = 1}) {
        auto level = std::make_unique<Parameter>(this, kLevel, "Level", GuiSlider, true, 1.0, 0.0, 10.0, 0.1,
                                                 std::string(), 2);
        addParameter(std::move(level));
        received.reserve(256);
    }

    void render() override {
        if (failNextBlock) {
            failNextBlock = false;
            throw std::runtime_error("voice failed");
        }
        for (const MIDIEvent& e : midiInput(0)) {
            if (received.size() < received.capacity())
                received.push_back(e);
            const bool on = (e.status & 0xF0) == 0x90 && e.data2 > 0;
            const bool off = (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0) ||
                             ((e.status & 0xF0) == 0xB0 && (e.data1 == 123 || e.data1 == 120));
            if (on) {
                held = true;
                remaining = releaseBlocks;
            } else if (off) {
                held = false;
            }
        }
        const bool sounding = held || remaining > 0;
        double level = 0.0;
        getParameter(kLevel)->getValue(level);
        Sample activity = sounding ? Sample(1) : Sample(0);
        if (!held && remaining > 0 && --remaining == 0)
            activity = static_cast<Sample>(lastActivity);
        for (std::int32_t i = 0; i < block(); ++i) {
            out(0)[i] = sounding ? static_cast<Sample>(level) : Sample(0);
            out(1)[i] = i + 1 == block() ? activity : Sample(sounding);
        }
    }

    bool held = false;
    int releaseBlocks = 1;
    int remaining = 0;
    double lastActivity = 0.0;
    bool failNextBlock = false;  // the next block throws, as a failing module's would
    std::vector<MIDIEvent> received;
};

// A module with one input and no output: the kind whose mode voices switch.
class VoiceSink : public ProbeModule {
public:
    VoiceSink() : ProbeModule(PortCounts{.sampleIn = 1}) {}
};

// Builds the voice group: MIDI in 0 to the synth, its outputs to the
// group's audio outputs 0 (sound) and 1 (activity); a sink on the sound;
// the synth's level exported as parameter 0.
inline VorbelGroup* buildVoice(VorbelContext& context, DSPInfo* info) {
    auto group = std::make_unique<VorbelGroup>(nullptr);
    group->init(&context, info);
    EXPECT_TRUE(setGroupPorts(*group, PortCounts{.sampleOut = 2, .midiIn = 1}));
    auto synth = std::make_unique<VoiceSynth>();
    EXPECT_TRUE(synth->init(&context, info));
    VoiceSynth* s = synth.release();
    group->addChild(std::unique_ptr<Vorbel>(s));
    auto sink = std::make_unique<VoiceSink>();
    EXPECT_TRUE(sink->init(&context, info));
    VoiceSink* k = sink.release();
    group->addChild(std::unique_ptr<Vorbel>(k));
    EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, s->getUID(), 0}, true));
    EXPECT_TRUE(group->linkVorbels({s->getUID(), 0, group->getUID(), 0}, true));
    EXPECT_TRUE(group->linkVorbels({s->getUID(), 1, group->getUID(), 1}, true));
    EXPECT_TRUE(group->linkVorbels({s->getUID(), 0, k->getUID(), 0}, true));
    group->addVirtualParameter(new VirtualParameter(group.get(), 0, s->getParameter(VoiceSynth::kLevel)));
    return group.release();
}

template <class T>
T* findChildOfType(VorbelGroup& group) {
    for (const auto& entry : group.getChildren())
        if (auto* module = dynamic_cast<T*>(entry.second.get()))
            return module;
    return nullptr;
}

// Copies a voice by building it again with the code that built the first;
// can be told to fail after a number of copies.
class BuildingCloner : public VoiceCloner {
public:
    using Builder = std::function<VorbelGroup*(VorbelContext&, DSPInfo*)>;
    explicit BuildingCloner(Builder builder) : builder_(std::move(builder)) {}

    bool capture(VorbelGroup&) override {
        ++captures;
        return captureWorks;
    }
    VorbelGroup* makeCopy(VorbelContext* context, DSPInfo* info) override {
        if (copiesLeft == 0 || !context)
            return nullptr;
        if (copiesLeft > 0)
            --copiesLeft;
        return builder_(*context, info);
    }

    int captures = 0;
    bool captureWorks = true;
    int copiesLeft = -1;  // -1: unlimited

private:
    Builder builder_;
};

// A sine of `frequency` Hz and amplitude 1 on its one output, by sample time.
class SineSource : public ProbeModule {
public:
    explicit SineSource(double frequency) : ProbeModule(PortCounts{.sampleOut = 1}), frequency_(frequency) {}
    void render() override {
        const double rate = getDSPInfo()->sampleRate;
        for (std::int32_t i = 0; i < block(); ++i)
            out(0)[i] = static_cast<Sample>(std::sin(2.0 * std::numbers::pi * frequency_ *
                                                     static_cast<double>(getCurrentTime() + i) / rate));
    }

private:
    double frequency_;
};

// One sample output playing a signal by sample time (0 beyond its end),
// in blocks and in sample mode.
class SignalSource : public ProbeModule {
public:
    SignalSource() : ProbeModule(PortCounts{.sampleOut = 1}) {}
    void render() override {
        for (std::int32_t i = 0; i < block(); ++i)
            out(0)[i] = at(getCurrentTime() + static_cast<std::uint64_t>(i));
    }
    void processSample() override { outValue(0) = at(getCurrentTime()); }
    Sample at(std::uint64_t t) const { return t < signal.size() ? static_cast<Sample>(signal[t]) : Sample(0); }
    std::vector<double> signal;
};

} // namespace kestro::test
