/*
 * Drives MIDI, sysex, property and note calls through the host-side API and checks what reaches
 * small in-process units. A test opens a unit with openUnit, calls it through its AudioUnit handle
 * and then compares the returned status codes. Where delivery matters, it also reads the values
 * the unit recorded, reached through objectOf.
 */
#include "tests/platform/au/TestUnits.h"

#include <gtest/gtest.h>

namespace kestro::au::test {
namespace aumidi_base_test {

TEST(AUMIDIBase, SplitsStatusAndChannelInBothForms) {
    // False opens the unit through the factory and true through the component entry, so both call
    // routes have to deliver identical events.
    for (bool entryForm : {false, true}) {
        auto hosted = openUnit<MidiEffectUnit>(kMidiEffectDesc, entryForm);
        AudioUnit u = hosted->unit();
        ASSERT_EQ(MusicDeviceMIDIEvent(u, 0x92, 60, 100, 17), noErr);
        // System messages are split the same way as channel messages: 0xF8 arrives as status 0xF0
        // with 8 in the channel field.
        ASSERT_EQ(MusicDeviceMIDIEvent(u, 0xF8, 0, 0, 3), noErr);
        const UInt8 sysex[] = {0xF0, 0x7E, 0x01, 0xF7};
        ASSERT_EQ(MusicDeviceSysEx(u, sysex, sizeof sysex), noErr);
        // The refusal has to come before HandleSysEx, which would copy four bytes from the null
        // pointer. The bytes recorded above therefore survive for the last check.
        EXPECT_EQ(MusicDeviceSysEx(u, nullptr, 4), kAudio_ParamError);
        const auto& unit = objectOf<MidiEffectUnit>(*hosted);
        ASSERT_EQ(unit.midi.size(), 2u);
        EXPECT_EQ(unit.midi[0], (ReceivedMidi{0x90, 2, 60, 100, 17}));
        EXPECT_EQ(unit.midi[1], (ReceivedMidi{0xF0, 8, 0, 0, 3}));
        EXPECT_EQ(unit.sysex, std::vector<UInt8>(sysex, sysex + 4));
    }
}

TEST(AUMIDIBase, MIDIPropertiesAnswerPerScope) {
    auto instrument = openUnit<InstrumentUnit>(kInstrumentDesc);
    auto effect = openUnit<MidiEffectUnit>(kMidiEffectDesc);
    UInt32 size = 0;
    struct Case {
        const char* what;
        OSStatus status;
        OSStatus expected;
    };
    // The third argument is the scope, 0 global, 1 input and 2 output, and the fourth is the
    // element. The calls run while the array is built; the loop below only compares.
    const Case cases[] = {
        {"instrument count, global",
         AudioUnitGetPropertyInfo(instrument->unit(), kMusicDeviceProperty_InstrumentCount, 0, 0, &size, nullptr),
         noErr},
        {"instrument count, output",
         AudioUnitGetPropertyInfo(instrument->unit(), kMusicDeviceProperty_InstrumentCount, 2, 0, &size, nullptr),
         kAudioUnitErr_InvalidScope},
        {"MIDI names without a document",
         AudioUnitGetPropertyInfo(instrument->unit(), kMusicDeviceProperty_MIDIXMLNames, 0, 0, &size, nullptr),
         kAudioUnitErr_InvalidProperty},
        {"MIDI names, input scope",
         AudioUnitGetPropertyInfo(effect->unit(), kMusicDeviceProperty_MIDIXMLNames, 1, 0, &size, nullptr),
         kAudioUnitErr_InvalidScope},
        {"MIDI names, element 1",
         AudioUnitGetPropertyInfo(effect->unit(), kMusicDeviceProperty_MIDIXMLNames, 0, 1, &size, nullptr),
         kAudioUnitErr_InvalidElement},
        {"bypass of a MIDI effect",
         AudioUnitGetPropertyInfo(effect->unit(), kAudioUnitProperty_BypassEffect, 0, 0, &size, nullptr), noErr},
        {"instrument count of an effect",
         AudioUnitGetPropertyInfo(effect->unit(), kMusicDeviceProperty_InstrumentCount, 0, 0, &size, nullptr),
         kAudioUnitErr_InvalidProperty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
    UInt32 count = 0;
    ASSERT_EQ(instrument->get(kMusicDeviceProperty_InstrumentCount, 0, 0, count), noErr);
    EXPECT_EQ(count, 3u);
}

TEST(MusicDeviceBase, InstrumentCallsReachTheUnit) {
    auto hosted = openUnit<InstrumentUnit>(kInstrumentDesc, true);
    AudioUnit u = hosted->unit();
    EXPECT_EQ(MusicDevicePrepareInstrument(u, 1), noErr);
    EXPECT_EQ(MusicDeviceReleaseInstrument(u, 1), noErr);
    // The count of 2 covers pitch and velocity, so no controls follow. The half-step pitch 64.5
    // shows that the fraction survives the trip.
    MusicDeviceNoteParams params{2, 64.5f, 100.0f, {}};
    NoteInstanceID note = 0;
    ASSERT_EQ(MusicDeviceStartNote(u, 0, 0, &note, 0, &params), noErr);
    EXPECT_EQ(note, 42u);
    EXPECT_EQ(objectOf<InstrumentUnit>(*hosted).lastPitch, 64.5f);
    // StartNote takes its parameters by reference, so a null pointer must be turned away before
    // the unit is called.
    EXPECT_EQ(MusicDeviceStartNote(u, 0, 0, &note, 0, nullptr), kAudio_ParamError);
    EXPECT_EQ(MusicDeviceStopNote(u, 0, note, 0), kAudio_UnimplementedError) << "the base default";
}

} // namespace aumidi_base_test
} // namespace kestro::au::test
