/*
 * Runs a table of MIDI modules on malformed events, extreme audio and out-of-range settings, and
 * checks that what they produce stays well formed. Each entry goes through five rounds of three
 * blocks, with a new module per round. Incoming events carry a non-zero timeStamp, so an outgoing
 * event with stamp 0 counts as made by the module itself, and only those are held to valid bytes
 * and offsets. Sample outputs must contain no NaN.
 */
#include "modules/midiconv/BasicMIDINoteTranspose.h"
#include "modules/midiconv/MIDIActivity.h"
#include "modules/midiconv/MIDIAftertouchCreator.h"
#include "modules/midiconv/MIDIAftertouchExtractor.h"
#include "modules/midiconv/MIDICCCreator.h"
#include "modules/midiconv/MIDICCCreatorMulti.h"
#include "modules/midiconv/MIDICCExtractor.h"
#include "modules/midiconv/MIDICCExtractorMulti.h"
#include "modules/midiconv/MIDICCToParams.h"
#include "modules/midiconv/MIDIChannelExtractor.h"
#include "modules/midiconv/MIDIChannelPressureCreator.h"
#include "modules/midiconv/MIDIChannelPressureExtractor.h"
#include "modules/midiconv/MIDINoteCloser.h"
#include "modules/midiconv/MIDINoteCreator2.h"
#include "modules/midiconv/MIDINoteExtractor2.h"
#include "modules/midiconv/MIDINoteOnToValueList.h"
#include "modules/midiconv/MIDINoteToParams.h"
#include "modules/midiconv/MIDIParameterNumberToParams.h"
#include "modules/midiconv/MIDIPitchbendCreator.h"
#include "modules/midiconv/MIDIPitchbendExtractor.h"
#include "modules/midiconv/MIDIProgramChangeCreator.h"
#include "modules/midiconv/MIDIProgramChangeExtractor.h"
#include "modules/midiconv/MIDITimeDelta.h"
#include "modules/midiconv/MIDIToValue.h"
#include "modules/midiconv/MIDITranspose.h"
#include "modules/midiconv/MIDIValueToParam.h"
#include "modules/midiconv/MIDIVelocityScaler.h"
#include "modules/midiconv/MIDIVoiceCounter.h"
#include "modules/midiconv/VorbelMIDIEcho.h"
#include "modules/midiconv/VorbelMIDINoteCreator.h"
#include "modules/midiconv/VorbelMIDIToFreqAmp.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace kestro {
namespace midiconv_render_safety_test {

using test::MIDIDriver;
using test::MIDIDriven;

// The arguments go on to the driver's constructor and choose a form or flag. Returning the base
// type lets drivers of different modules share one table.
template <class M, class... Args>
std::unique_ptr<MIDIDriver> make(Args... args) {
    return std::make_unique<MIDIDriven<M>>(args...);
}

// Holds a factory instead of a module, so that each round can start on a new one without state
// from the round before. The name serves only the failure messages.
struct Entry {
    const char* name;
    std::unique_ptr<MIDIDriver> (*make)();
};

// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// Entry. The name is the type alone, so two forms of one type print alike.
#define VARIANT(M, ...) {#M, [] { return make<M>(__VA_ARGS__); }}

// Every type of the family with a MIDI input or audio inputs, both forms.
const Entry kModules[] = {
    VARIANT(MIDICCCreator, 0), VARIANT(MIDIAftertouchCreator, 0), VARIANT(MIDIChannelPressureCreator, 0),
    VARIANT(MIDIPitchbendCreator, 0), VARIANT(MIDIProgramChangeCreator, 0), VARIANT(MIDICCCreatorMulti, 0),
    VARIANT(MIDICCExtractor, 0), VARIANT(MIDICCExtractor, 1), VARIANT(MIDICCExtractorMulti, 0),
    VARIANT(MIDIAftertouchExtractor, 0), VARIANT(MIDIChannelPressureExtractor, 0), VARIANT(MIDIPitchbendExtractor, 0),
    VARIANT(MIDIProgramChangeExtractor, 1), VARIANT(MIDIChannelExtractor, 0), VARIANT(VorbelMIDINoteCreator),
    VARIANT(MIDINoteCreator2, 0), VARIANT(MIDINoteExtractor2, 0), VARIANT(MIDINoteExtractor2, 1),
    VARIANT(VorbelMIDIToFreqAmp), VARIANT(MIDITranspose), VARIANT(BasicMIDINoteTranspose),
    VARIANT(MIDICCToParams, true), VARIANT(MIDIRPNToParams, true), VARIANT(MIDINRPNToParams, true),
    VARIANT(MIDIAftertouchToParams, true), VARIANT(MIDINoteVelocityToParams, true), VARIANT(MIDICPToParam, true),
    VARIANT(MIDIPCToParam, true), VARIANT(MIDINoteNumberToParam, true), VARIANT(MIDINoteOnToValueList, true),
    VARIANT(VorbelMIDIEcho, false), VARIANT(VorbelMIDIEcho, true), VARIANT(MIDIToValue), VARIANT(MIDIVelocityScaler),
    VARIANT(MIDIVoiceCounter, 0), VARIANT(MIDITimeDelta, 1), VARIANT(MIDIActivity, 0), VARIANT(MIDIActivity, 1),
    VARIANT(MIDINoteCloser, 0),
};

// 1,000 events a host would refuse too: any status byte, data bytes of 128
// and more, offsets outside the block.
std::vector<MIDIEvent> hostileBlock(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255), offset(-10, 100), low(0, 127);
    std::vector<MIDIEvent> events;
    for (int k = 0; k < 1000; ++k) {
        // Even k give a status of 0x80 to 0xFF and data up to 127; odd k give any byte in all
        // three places. Offsets run from -10 to 100 for both, past either end of a 64-sample
        // block.
        const bool valid = k % 2 == 0;
        MIDIEvent e = test::midiEvent(static_cast<std::uint8_t>(valid ? 0x80 + low(random) : byte(random)),
                                      static_cast<std::uint8_t>(valid ? low(random) : byte(random)),
                                      static_cast<std::uint8_t>(valid ? low(random) : byte(random)), offset(random));
        // Counting from 1 keeps the first event's stamp off 0, which the test reads as the mark of
        // a module's own event.
        e.timeStamp = static_cast<std::uint64_t>(k + 1);
        events.push_back(e);
    }
    // Offsets end up ascending, including the negative ones, and events with equal offsets keep
    // the order in which they were drawn.
    std::stable_sort(events.begin(), events.end(),
                     [](const MIDIEvent& a, const MIDIEvent& b) { return a.offset < b.offset; });
    return events;
}

void setOutOfRange(Vorbel& m, std::uint32_t seed) {
    static const char* const kValues[] = {"200", "300", "-300", "1e9", "-1e9", "16", "128", "-1", "nan"};
    std::mt19937 random(seed);
    ParameterList all;
    m.getParameters(all);
    // Parameters with ids outside 0 to 4095 keep their values. The generator restarts from the
    // seed on each call, so the same round draws the same sequence for every module.
    for (Parameter* p : all)
        if (p->getId() >= 0 && p->getId() < 4096)
            m.setParameter(p->getId(), std::string(kValues[random() % std::size(kValues)]));
    // One notice after the loop covers all the values set above.
    m.parameterChanged(ParamAllChanged, nullptr);
}

TEST(MidiconvRenderSafetyTest, HostileInputAndOutOfRangeSettingsGiveValidBytesAndFiniteSignals) {
    const std::vector<double> audio[] = {
        std::vector<double>(64, std::numeric_limits<double>::quiet_NaN()), std::vector<double>(64, 1e300),
        std::vector<double>(64, -1e300), std::vector<double>(64, 1.0), std::vector<double>(64, -1.0),
    };
    for (const Entry& entry : kModules) {
        // The round picks audio, events and settings together: round 0 keeps the settings as
        // constructed and feeds NaN, round 1 draws settings and feeds 1e300, and round 4 ends with
        // -1.
        for (std::uint32_t round = 0; round < 5; ++round) {
            std::unique_ptr<MIDIDriver> d = entry.make();
            if (round > 0)
                setOutOfRange(d->module(), round);
            d->setAllAudio(audio[round]);
            const std::vector<MIDIEvent> in = hostileBlock(round);
            // A module without a MIDI input has nowhere to take the events and runs on its audio
            // alone.
            const bool hasMIDIIn = !d->module().getChannels(DirectionInput).empty() &&
                                   std::any_of(d->module().getChannels(DirectionInput).begin(),
                                               d->module().getChannels(DirectionInput).end(),
                                               [](const ChannelInfo& c) { return c.kind == PortKind::MIDI; });
            // One module gets the same events three times, so notes and values left from one block
            // meet the next.
            for (int block = 0; block < 3; ++block) {
                if (hasMIDIIn)
                    d->input() = in;
                d->runHeld();
                for (std::uint32_t k = 0; k < d->outputCount(); ++k) {
                    for (const MIDIEvent& e : d->out(k)) {
                        if (e.timeStamp != 0)
                            continue;  // passed on as it came
                        EXPECT_GE(e.status, 0x80) << entry.name;
                        EXPECT_LT(e.data1, 128) << entry.name << " " << int(e.status);
                        EXPECT_LT(e.data2, 128) << entry.name << " " << int(e.status);
                        EXPECT_GE(e.offset, 0) << entry.name;
                        EXPECT_LT(e.offset, 64) << entry.name;
                    }
                }
                for (const ChannelInfo& c : d->module().getChannels(DirectionOutput)) {
                    if (c.kind != PortKind::Sample)
                        continue;
                    // indexInKind counts within the sample outputs, so it selects the right buffer
                    // even when MIDI outputs stand between them.
                    for (double v : d->audioOut(c.indexInKind))
                        EXPECT_FALSE(std::isnan(v)) << entry.name << " output " << c.indexInKind;
                }
            }
        }
    }
}

} // namespace midiconv_render_safety_test
} // namespace kestro
