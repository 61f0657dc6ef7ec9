/*
 * Drives units through the C calls a host makes and compares status codes, sizes and values,
 * looking into the C++ object behind the handle where the C interface does not show enough. The
 * fixture opens a fresh, uninitialised PlainUnit for each of its tests. Order matters within a
 * test: formats, maximum frames and bus counts can be changed before AudioUnitInitialize and again
 * after AudioUnitUninitialize, but not in between. Saved state goes out and comes back as a
 * PropertyList whose "data" entry is the byte block that AUParameterState encodes and decodes. The
 * last tests cover the channel matching and the bypass property of effects.
 */
#include "platform/au/AUBase.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AUParameterState.h"
#include "tests/platform/au/TestUnits.h"

#include <gtest/gtest.h>

#include <array>

namespace kestro::au::test {
namespace au_base_test {

class AUBaseTest : public ::testing::Test {
protected:
    // Must stay ahead of the next two members: members are initialised in declaration order, and
    // both of those are taken from this one.
    std::unique_ptr<HostedUnit> hosted = openUnit<PlainUnit>(kPlainDesc);
    AudioUnit unit = hosted->unit();
    // The object behind the same handle. It gives access to call counters and to a forced
    // initialise result, which the C calls do not offer.
    PlainUnit& object = objectOf<PlainUnit>(*hosted);

    // Either output may be left out; a local then takes its place, so the call is always given two
    // valid addresses.
    OSStatus info(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size = nullptr,
                  Boolean* writable = nullptr) {
        UInt32 s = 0;
        Boolean w = 0;
        return AudioUnitGetPropertyInfo(unit, id, scope, element, size ? size : &s, writable ? writable : &w);
    }
    OSStatus setFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& f) {
        return hosted->set(kAudioUnitProperty_StreamFormat, scope, element, f);
    }
};

TEST_F(AUBaseTest, BadScopeElementPropertyAndParameterGiveTheirCodes) {
    struct Case {
        const char* what;
        OSStatus status;
        OSStatus expected;
    };
    Float32 value = 0;
    AudioUnitParameterInfo parameterInfo{};
    UInt32 infoSize = sizeof parameterInfo;
    // The calls run here, in list order and on one unit, while the table is being built; the loop
    // below only compares. Where a scope is a bare number, 0 is global and 1 is input. For
    // ParameterInfo the element argument carries the parameter ID, which is why 9 gives an invalid
    // parameter and not an invalid element.
    const Case cases[] = {
        {"stream format, group scope", info(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Group, 0),
         kAudioUnitErr_InvalidScope},
        {"stream format, output 5", info(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 5),
         kAudioUnitErr_InvalidElement},
        {"unknown property", info(12345, kAudioUnitScope_Global, 0), kAudioUnitErr_InvalidProperty},
        {"latency, input scope", info(kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0), kAudioUnitErr_InvalidScope},
        {"class info, output scope", info(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Output, 0),
         kAudioUnitErr_InvalidScope},
        {"render callback, output scope", info(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Output, 0),
         kAudioUnitErr_InvalidScope},
        {"render callback, input 1", info(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1),
         kAudioUnitErr_InvalidElement},
        {"parameter list, part scope", info(kAudioUnitProperty_ParameterList, kAudioUnitScope_Part, 0),
         kAudioUnitErr_InvalidScope},
        {"no channel table", info(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0),
         kAudioUnitErr_InvalidProperty},
        {"no tail", info(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0), kAudioUnitErr_InvalidProperty},
        {"fast dispatch of a factory-form unit", info(kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 0),
         kAudioUnitErr_InvalidProperty},
        {"unknown parameter", AudioUnitGetParameter(unit, 99, kAudioUnitScope_Global, 0, &value),
         kAudioUnitErr_InvalidParameter},
        {"parameter, scope 9", AudioUnitGetParameter(unit, 0, 9, 0, &value), kAudioUnitErr_InvalidScope},
        {"parameter, global element 3", AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 3, &value),
         kAudioUnitErr_InvalidElement},
        {"parameter info of an unknown id",
         AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 9, &parameterInfo,
                              &infoSize),
         kAudioUnitErr_InvalidParameter},
        {"get without a size", AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, 0, 0, &value, nullptr),
         kAudio_ParamError},
        {"set without data", AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, nullptr, 4),
         kAudio_ParamError},
        {"maximum frames 0", hosted->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, UInt32(0)),
         kAudioUnitErr_InvalidPropertyValue},
        {"input element count is not writable", hosted->set(kAudioUnitProperty_ElementCount, 1, 0, UInt32(2)),
         kAudioUnitErr_PropertyNotWritable},
        {"MIDI on a unit without MIDI", MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), kAudio_UnimplementedError},
        {"null unit", AudioUnitInitialize(nullptr), kAudio_ParamError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
}

TEST_F(AUBaseTest, StandardPropertiesReportTheirSizes) {
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        UInt32 size;
        bool writable;
    };
    // The sizes assume 8-byte pointers. A parameter ID takes 4 bytes, so 12 means three global
    // parameters and 4 means one on the output. A stream format is an 8-byte rate and eight 4-byte
    // fields, 40 in all; the host callbacks are five pointers, also 40. The element count is
    // writable here because this is the output scope; for inputs the same property is read-only.
    const Case cases[] = {
        {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 8, true},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 12, false},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Output, 4, false},
        {kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 104, false},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 40, true},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 4, true},
        {kAudioUnitProperty_Latency, kAudioUnitScope_Global, 8, false},
        {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 4, true},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 16, true},
        {kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 40, true},
    };
    for (const auto& c : cases) {
        UInt32 size = 0;
        Boolean writable = 0;
        ASSERT_EQ(info(c.id, c.scope, 0, &size, &writable), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(writable != 0, c.writable) << c.id;
    }
    UInt32 frames = 0;
    ASSERT_EQ(hosted->get(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, frames), noErr);
    EXPECT_EQ(frames, AUBase::kDefaultMaxFramesPerSlice);
}

TEST_F(AUBaseTest, AcceptsCanonicalFloatFormatsOnly) {
    struct Case {
        const char* what;
        void (*change)(AudioStreamBasicDescription&);
        OSStatus expected;
    };
    const Case cases[] = {
        {"mono 48 kHz", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 1; f.mSampleRate = 48000; }, noErr},
        {"6 channels 96 kHz", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 6; f.mSampleRate = 96000; },
         noErr},
        {"16-bit integer",
         [](AudioStreamBasicDescription& f) {
             // Assigning the flags also drops the float and non-interleaved bits, so this case
             // leaves the canonical form in several ways at once.
             f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
             f.mBitsPerChannel = 16;
         },
         kAudioUnitErr_FormatNotSupported},
        {"interleaved", [](AudioStreamBasicDescription& f) { f.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved; },
         kAudioUnitErr_FormatNotSupported},
        {"64-bit float",
         [](AudioStreamBasicDescription& f) {
             // The byte counts grow with the bit depth, 64 bits being 8 bytes, so the refusal
             // cannot be put down to sizes that contradict each other.
             f.mBitsPerChannel = 64;
             f.mBytesPerFrame = f.mBytesPerPacket = 8;
         },
         kAudioUnitErr_FormatNotSupported},
        {"no channels", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 0; },
         kAudioUnitErr_FormatNotSupported},
        {"rate 0", [](AudioStreamBasicDescription& f) { f.mSampleRate = 0; }, kAudioUnitErr_FormatNotSupported},
        {"not PCM", [](AudioStreamBasicDescription& f) { f.mFormatID = fourCC("aac "); },
         kAudioUnitErr_FormatNotSupported},
    };
    // The unit is not reset between cases. The second case leaves 6 channels in place, and the
    // refused formats that follow have 2 channels or none, so reading back 6 each time shows that
    // a refused format was not stored, not even in part of its channel count.
    for (const auto& c : cases) {
        const AudioStreamBasicDescription before = object.GetOutput(0).GetStreamFormat();
        AudioStreamBasicDescription f = AUIOElement::CanonicalFormat(44100, 2);
        c.change(f);
        EXPECT_EQ(setFormat(kAudioUnitScope_Output, 0, f), c.expected) << c.what;
        AudioStreamBasicDescription now{};
        ASSERT_EQ(hosted->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, now), noErr);
        if (c.expected == noErr)
            EXPECT_EQ(now.mChannelsPerFrame, f.mChannelsPerFrame) << c.what;
        else
            EXPECT_EQ(now.mChannelsPerFrame, before.mChannelsPerFrame) << c.what;
    }
    AudioStreamBasicDescription f = AUIOElement::CanonicalFormat(44100, 2);
    // One byte short of the 40 a stream format needs. A short format is refused outright, whereas
    // a short host callback record is accepted.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, 39),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(AUBaseTest, GlobalStreamFormatIsOutputZero) {
    ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, AUIOElement::CanonicalFormat(22050, 3)), noErr);
    AudioStreamBasicDescription global{};
    ASSERT_EQ(hosted->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, global), noErr);
    EXPECT_EQ(global.mSampleRate, 22050);
    EXPECT_EQ(global.mChannelsPerFrame, 3u);
}

// Between initialise and uninitialise the refusals carry different codes: a stream format is
// reported as not writable, while maximum frames and bus count report that the unit is
// initialised. Code that tells these apart depends on the difference.
TEST_F(AUBaseTest, FormatsMaximumFramesAndBusesFreezeWhileInitialised) {
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(object.initializeCalls, 1);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(object.initializeCalls, 1) << "a second initialise is a no-op";
    EXPECT_EQ(setFormat(kAudioUnitScope_Output, 0, AUIOElement::CanonicalFormat(48000, 2)),
              kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(hosted->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, UInt32(64)), kAudioUnitErr_Initialized);
    // The comparison with the current value has to come before the check for an initialised unit,
    // or a host that sends the same figure again would get an error.
    EXPECT_EQ(hosted->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, AUBase::kDefaultMaxFramesPerSlice), noErr)
        << "setting the same value is harmless";
    EXPECT_EQ(hosted->set(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, UInt32(3)),
              kAudioUnitErr_Initialized);

    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(object.cleanupCalls, 1);
    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(object.cleanupCalls, 1) << "cleanup only runs for an initialised unit";
    EXPECT_EQ(hosted->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, UInt32(64)), noErr);
    EXPECT_EQ(hosted->set(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, UInt32(3)), noErr);
    EXPECT_EQ(object.Outputs().GetNumberOfElements(), 3u);
    // The unit is uninitialised again, so this refusal is about the number itself: the bus count
    // has an upper limit somewhere from 3 up to below 100000.
    EXPECT_EQ(hosted->set(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, UInt32(100000)),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(AUBaseTest, FailingInitialiseLeavesTheUnitUninitialised) {
    // Makes the unit's own initialise step report this error, which must reach the host unchanged.
    object.initializeResult = kAudioUnitErr_FormatNotSupported;
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE(object.IsInitialized());
    // The status is left unread, as what counts is the pairing: cleanup belongs to a successful
    // initialise, and there has been none.
    AudioUnitUninitialize(unit);
    EXPECT_EQ(object.cleanupCalls, 0);
}

TEST_F(AUBaseTest, ParametersSetGetListAndSchedule) {
    Float32 value = -1;
    ASSERT_EQ(AudioUnitSetParameter(unit, 1, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    ASSERT_EQ(AudioUnitGetParameter(unit, 1, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.25f);
    // Parameter 7 sits on the output scope, apart from the three global ones. The test of saved
    // state relies on it to cover a second scope.
    ASSERT_EQ(AudioUnitGetParameter(unit, 7, kAudioUnitScope_Output, 0, &value), noErr);

    AudioUnitParameterID ids[3] = {};
    UInt32 size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size),
              noErr);
    // On return the size holds the bytes delivered: three IDs of 4 bytes.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(ids[2], 2u);

    // Zeroed events address global scope, element 0, so the first two need no scope of their own.
    AudioUnitParameterEvent events[3] = {};
    events[0].parameter = 0;
    events[0].eventType = kParameterEvent_Immediate;
    events[0].eventValues.immediate.value = 0.75f;
    events[1].parameter = 2;
    events[1].eventType = kParameterEvent_Ramped;
    events[1].eventValues.ramp.endValue = 0.1f;
    events[2].parameter = 2;
    // No such scope exists. The error of this one event becomes the status of the whole call, yet
    // the first event still takes effect: a batch that fails is not rolled back.
    events[2].scope = 42;
    events[2].eventType = kParameterEvent_Immediate;
    EXPECT_EQ(AudioUnitScheduleParameters(unit, events, 3), kAudioUnitErr_InvalidScope);
    AudioUnitGetParameter(unit, 0, 0, 0, &value);
    EXPECT_EQ(value, 0.75f) << "immediate events are applied at once";
    AudioUnitGetParameter(unit, 2, 0, 0, &value);
    EXPECT_EQ(value, 1.0f) << "ramped events are dropped";
}

TEST_F(AUBaseTest, UnknownParametersAreCreatedOnlyWhileUninitialised) {
    // ID 40 is not among the unit's parameters. Before initialise, setting an unknown ID creates
    // it; afterwards only parameters that already exist can be set, so 40 still takes a new value
    // while 41 is refused.
    ASSERT_EQ(AudioUnitSetParameter(unit, 40, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitSetParameter(unit, 41, kAudioUnitScope_Global, 0, 0.5f, 0), kAudioUnitErr_InvalidParameter);
    // The error code alone would not show whether an entry had been left behind.
    EXPECT_FALSE(object.GlobalElement().HasParameter(41));
    EXPECT_EQ(AudioUnitSetParameter(unit, 40, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    Float32 value = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, 40, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.25f);
}

TEST_F(AUBaseTest, ClassInformationRoundTripsAndRefusesForeignState) {
    AudioUnitSetParameter(unit, 0, 0, 0, 0.125f, 0);
    AudioUnitSetParameter(unit, 7, kAudioUnitScope_Output, 0, 3.0f, 0);
    PropertyList* saved = nullptr;
    ASSERT_EQ(hosted->get(kAudioUnitProperty_ClassInfo, 0, 0, saved), noErr);
    // The caller owns the list that a get of the class information hands out, so it has to be
    // deleted here.
    std::unique_ptr<PropertyList> state(saved);
    ASSERT_TRUE(state && state->is(PropertyList::Kind::Dictionary));
    EXPECT_EQ(state->find("type")->asInteger(), static_cast<SInt32>(kPlainDesc.componentType));
    EXPECT_EQ(state->find("name")->asString(), "Untitled");
    EXPECT_EQ(state->find("version")->asInteger(), 0);

    // Both values are moved away from the saved ones, so that 0.125 and 3.0 can come back only
    // through the restore.
    AudioUnitSetParameter(unit, 0, 0, 0, 0.9f, 0);
    AudioUnitSetParameter(unit, 7, kAudioUnitScope_Output, 0, 0.0f, 0);
    // The property's value is itself a pointer to the list, so set must be given a pointer
    // variable and not the list. The list still belongs to the caller afterwards.
    const PropertyList* pointer = state.get();
    ASSERT_EQ(hosted->set(kAudioUnitProperty_ClassInfo, 0, 0, pointer), noErr);
    Float32 value = 0;
    AudioUnitGetParameter(unit, 0, 0, 0, &value);
    EXPECT_EQ(value, 0.125f);
    AudioUnitGetParameter(unit, 7, kAudioUnitScope_Output, 0, &value);
    EXPECT_EQ(value, 3.0f);

    struct Case {
        const char* what;
        void (*spoil)(PropertyList&);
    };
    // Two integer cases look right once cut to 32 bits: 2^32 becomes 0, the version that was
    // saved, and 2^40 plus the type becomes the type. They pass only if the full 64-bit number is
    // compared. The truncated data is a header alone, with scope 0, element 0 and a count of 5,
    // and none of the 5 * 8 bytes it promises.
    const Case cases[] = {
        {"another subtype", [](PropertyList& s) { s.set("subtype", PropertyList::integer(fourCC("othr"))); }},
        {"another manufacturer", [](PropertyList& s) { s.set("manufacturer", PropertyList::integer(1)); }},
        {"version 1", [](PropertyList& s) { s.set("version", PropertyList::integer(1)); }},
        {"version 2^32", [](PropertyList& s) { s.set("version", PropertyList::integer(std::int64_t{1} << 32)); }},
        {"type past 32 bits",
         [](PropertyList& s) {
             s.set("type", PropertyList::integer((std::int64_t{1} << 40) + kPlainDesc.componentType));
         }},
        {"no type", [](PropertyList& s) { s.remove("type"); }},
        {"type as a string", [](PropertyList& s) { s.set("type", PropertyList::string("augn")); }},
        {"truncated data", [](PropertyList& s) { s.set("data", PropertyList::data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5})); }},
        {"data as a string", [](PropertyList& s) { s.set("data", PropertyList::string("x")); }},
        {"name as a number", [](PropertyList& s) { s.set("name", PropertyList::integer(3)); }},
        {"not a dictionary", [](PropertyList& s) { s = PropertyList::array(); }},
    };
    for (const auto& c : cases) {
        PropertyList spoiled = *state;
        // Must come before the spoiler runs, or it would overwrite the cases that spoil the data
        // entry.
        spoiled.set("data", PropertyList::data(AUParameterState::encode(object)));
        c.spoil(spoiled);
        AudioUnitSetParameter(unit, 0, 0, 0, 0.5f, 0);
        const PropertyList* p = &spoiled;
        EXPECT_EQ(hosted->set(kAudioUnitProperty_ClassInfo, 0, 0, p), kAudioUnitErr_InvalidPropertyValue) << c.what;
        AudioUnitGetParameter(unit, 0, 0, 0, &value);
        EXPECT_EQ(value, 0.5f) << c.what << ": nothing may change";
    }
    // The address passed is valid but the pointer stored there is null. That counts as a bad
    // value, unlike a set without any data, which is a parameter error.
    const PropertyList* null = nullptr;
    EXPECT_EQ(hosted->set(kAudioUnitProperty_ClassInfo, 0, 0, null), kAudioUnitErr_InvalidPropertyValue);
}

// Restoring is stricter than AudioUnitSetParameter, which creates an unknown ID on an
// uninitialised unit such as this one.
TEST_F(AUBaseTest, RestoredStateNeverCreatesParameters) {
    AUBase& base = object;
    // Fields are scope, element, ID and value. The first entry has an unknown ID, the second a
    // missing output element and the last an unknown scope. They are skipped without ending the
    // run, so the third entry still applies, and the 0.9 of the last must not land on global
    // parameter 1.
    std::vector<AUParameterState::Value> values = {{kAudioUnitScope_Global, 0, 500, 1.0f},
                                                   {kAudioUnitScope_Output, 9, 7, 1.0f},
                                                   {kAudioUnitScope_Global, 0, 1, 0.3f},
                                                   {77, 0, 1, 0.9f}};
    AUParameterState::apply(base, values);
    EXPECT_FALSE(base.GlobalElement().HasParameter(500));
    EXPECT_EQ(base.GlobalElement().GetParameter(1), 0.3f);
}

TEST(AUParameterState, DecodeRefusesTruncatedBlocks) {
    std::vector<AUParameterState::Value> values;
    // Big-endian 32-bit words: scope 2, element 1, a count of 1, then ID 9 and its value as IEEE
    // float bits, 0x3f800000 being 1.0. That makes a 12-byte header and 8 bytes per parameter, 20
    // in all.
    const std::vector<std::uint8_t> good = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0x3f, 0x80, 0, 0};
    ASSERT_TRUE(AUParameterState::decode(good, values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].scope, 2u);
    EXPECT_EQ(values[0].element, 1u);
    EXPECT_EQ(values[0].id, 9u);
    EXPECT_EQ(values[0].value, 1.0f);
    // Tries the lengths 19 down to 1. Length 0 is left out because an empty block is valid, as
    // checked below.
    for (std::size_t cut = 1; cut < good.size(); ++cut) {
        std::vector<AUParameterState::Value> untouched = values;
        EXPECT_FALSE(AUParameterState::decode({good.begin(), good.end() - cut}, untouched)) << cut;
        // A refused block must not disturb what the caller's vector already held.
        EXPECT_EQ(untouched.size(), 1u);
    }
    // The header claims 4294967295 parameters, about 34 GB at 8 bytes each, and nothing follows
    // it. The count has to be held against the bytes that remain, not used to reserve memory.
    std::vector<std::uint8_t> huge = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(AUParameterState::decode(huge, values));
    // No bytes means no parameters: decoding succeeds and clears the entry left from the good
    // block.
    EXPECT_TRUE(AUParameterState::decode({}, values));
    EXPECT_TRUE(values.empty());
}

// The user data is the vector to append to, so one function can serve several registrations and
// each test can see which of them was called.
void countListener(void* counter, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    static_cast<std::vector<std::array<UInt32, 3>>*>(counter)->push_back({id, scope, element});
}

// A registration is identified by property, function and user data together. Here the same
// function is registered with two vectors, and the second vector for two properties.
TEST_F(AUBaseTest, PropertyListenersHearChangesUntilRemoved) {
    std::vector<std::array<UInt32, 3>> first, second;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_StreamFormat, &countListener, &first), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_StreamFormat, &countListener, &second), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, &countListener, &second), noErr);

    ASSERT_EQ(setFormat(kAudioUnitScope_Input, 0, AUIOElement::CanonicalFormat(48000, 1)), noErr);
    // Repeats the format just set, which must not notify anyone.
    ASSERT_EQ(setFormat(kAudioUnitScope_Input, 0, AUIOElement::CanonicalFormat(48000, 1)), noErr);
    ASSERT_EQ(first.size(), 1u) << "an unchanged format is no change";
    EXPECT_EQ(first[0], (std::array<UInt32, 3>{kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0}));
    object.PropertyChanged(kAudioUnitProperty_Latency, 0, 0);
    // One stream format change plus the latency change announced by hand.
    EXPECT_EQ(second.size(), 2u);

    // Removes the registration that carries &first and leaves the one with the same function and
    // &second in place.
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_StreamFormat, &countListener,
                                                          &first),
              noErr);
    setFormat(kAudioUnitScope_Input, 0, AUIOElement::CanonicalFormat(44100, 1));
    EXPECT_EQ(first.size(), 1u);
    // The rate went from 48000 to 44100, a real change, so the remaining listener hears its second
    // format change: 2 + 1 = 3.
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(AudioUnitAddPropertyListener(unit, 1, nullptr, nullptr), kAudio_ParamError);
}

// Plays the host's side of the callbacks. The functions are static to fit plain C function
// pointers, and beat gets its object back through the user data pointer.
struct HostRecord {
    static OSStatus beat(void* self, Float64* beat, Float64* tempo) {
        *beat = static_cast<HostRecord*>(self)->beatValue;
        *tempo = 97.0;
        return noErr;
    }
    // Writes the playing flag and touches no other output, so a test may pass null for the rest.
    static OSStatus transport(void*, Boolean* playing, Boolean*, Float64*, Boolean*, Float64*, Float64*) {
        *playing = 1;
        return noErr;
    }
    static OSStatus transport2(void*, Boolean*, Boolean*, Boolean*, Float64*, Boolean*, Float64*, Float64*) {
        return noErr;
    }
    double beatValue = 12.5;
};

TEST_F(AUBaseTest, HostCallbacksReachTheUnitAndAShortRecordLeavesTheRestEmpty) {
    Float64 beat = 0, tempo = 0;
    // Without host callbacks the call fails with a status and does not jump through a null
    // pointer.
    EXPECT_EQ(object.CallHostBeatAndTempo(&beat, &tempo), kAudioUnitErr_CannotDoInCurrentContext);
    HostRecord host;
    HostCallbackInfo info{&host, &HostRecord::beat, nullptr, &HostRecord::transport, &HostRecord::transport2};
    // 32 bytes cover the first four 8-byte pointers. The fifth, transport2, is filled in above but
    // lies beyond the size given, so it must not be read.
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, 0, 0, &info, 32), noErr);
    ASSERT_EQ(object.CallHostBeatAndTempo(&beat, &tempo), noErr);
    EXPECT_EQ(beat, 12.5);
    EXPECT_EQ(tempo, 97.0);
    // A record has been installed, but its musical time entry is null. That gives the same status
    // as having no record.
    EXPECT_EQ(object.CallHostMusicalTimeLocation(nullptr, nullptr, nullptr, nullptr),
              kAudioUnitErr_CannotDoInCurrentContext);
    Boolean playing = 0;
    EXPECT_EQ(object.CallHostTransportState(&playing, nullptr, nullptr, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(playing, 1);
    HostCallbackInfo back{};
    ASSERT_EQ(hosted->get(kAudioUnitProperty_HostCallbacks, 0, 0, back), noErr);
    EXPECT_EQ(back.transportStateProc2, nullptr) << "only the 32 bytes given are taken";
    EXPECT_EQ(back.hostUserData, &host);
}

TEST_F(AUBaseTest, AHostCallbackRecordCutInsideAPointerKeepsOnlyTheWholeFields) {
    HostRecord host;
    const HostCallbackInfo info{&host, &HostRecord::beat, nullptr, &HostRecord::transport, &HostRecord::transport2};
    struct Case {
        UInt32 size;
        bool user, beat, transport;
    };
    // The fields start at 0, 8, 16, 24 and 32, and one counts only if it ends within the size.
    // With 12 bytes the user data is whole and the beat pointer is cut at its middle; 31 is one
    // byte short of the end of transport at 32; 36 takes transport and half of transport2. Half a
    // pointer must be dropped, since calling it would jump to a meaningless address.
    for (const Case& c : {Case{4, false, false, false}, Case{12, true, false, false}, Case{20, true, true, false},
                          Case{31, true, true, false}, Case{36, true, true, true}}) {
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, 0, 0, &info, c.size), noErr);
        HostCallbackInfo back{};
        ASSERT_EQ(hosted->get(kAudioUnitProperty_HostCallbacks, 0, 0, back), noErr);
        EXPECT_EQ(back.hostUserData, c.user ? &host : nullptr) << c.size;
        EXPECT_EQ(back.beatAndTempoProc, c.beat ? &HostRecord::beat : nullptr) << c.size;
        EXPECT_EQ(back.transportStateProc, c.transport ? &HostRecord::transport : nullptr) << c.size;
        EXPECT_EQ(back.transportStateProc2, nullptr) << c.size;
    }
}

TEST_F(AUBaseTest, ASmallBufferReceivesThePropertysFirstBytes) {
    // The fixture's address serves only as a recognisable value for the first field.
    HostCallbackInfo info{this, &HostRecord::beat, nullptr, nullptr, nullptr};
    ASSERT_EQ(hosted->set(kAudioUnitProperty_HostCallbacks, 0, 0, info), noErr);
    void* firstTwo[2] = {};
    UInt32 size = sizeof firstTwo;
    // The buffer holds 16 of the 40 bytes. The get still succeeds and reports the 16 it wrote.
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_HostCallbacks, 0, 0, firstTwo, &size), noErr);
    EXPECT_EQ(size, sizeof firstTwo);
    EXPECT_EQ(firstTwo[0], this);
    size = 0;
    // A null buffer asks for the size alone. Starting from 0 shows that the answer is the
    // property's full size and not the figure passed in.
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_HostCallbacks, 0, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, sizeof(HostCallbackInfo));
}

TEST(AUEffectBase, ChannelTableMatching) {
    // Rows give inputs and outputs. The -8 row allows up to 8 on each side independently, so 3 in
    // and 5 out fits, and so does 0 in and 5 out, while 9 on either side fits no row.
    const AUChannelInfo table[] = {{1, 1}, {2, 2}, {-8, -8}, {0, 6}};
    struct Case {
        UInt32 in, out;
        bool fits;
    };
    const Case cases[] = {{1, 1, true}, {2, 2, true}, {3, 5, true}, {8, 8, true}, {9, 8, false},
                          {2, 9, false}, {0, 6, true}, {0, 5, true}, {0, 9, false}};
    for (const auto& c : cases)
        EXPECT_EQ(AUEffectBase::ChannelsFit(table, 4, c.in, c.out), c.fits) << c.in << "/" << c.out;
    // Without a table the rule is equal counts on both sides.
    EXPECT_TRUE(AUEffectBase::ChannelsFit(nullptr, 0, 3, 3));
    EXPECT_FALSE(AUEffectBase::ChannelsFit(nullptr, 0, 3, 2));
}

TEST(AUEffectBase, InitialiseChecksTheChannelTableAndBypassIsAProperty) {
    auto hosted = openUnit<EffectUnit>(kEffectDesc);
    AudioUnit unit = hosted->unit();
    ASSERT_EQ(hosted->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, AUIOElement::CanonicalFormat(44100, 1)),
              noErr);
    // Formats are accepted one by one, even when the pair does not fit; the combination is judged
    // at initialise. After that refusal the unit is still uninitialised, so the output can be
    // corrected and initialise tried again.
    ASSERT_EQ(hosted->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, AUIOElement::CanonicalFormat(44100, 9)),
              noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported) << "1 in, 9 out is not in the table";
    ASSERT_EQ(hosted->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, AUIOElement::CanonicalFormat(44100, 1)),
              noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);

    // Starts at 7 so that the 0 must have come from the unit.
    UInt32 bypass = 7;
    ASSERT_EQ(hosted->get(kAudioUnitProperty_BypassEffect, 0, 0, bypass), noErr);
    EXPECT_EQ(bypass, 0u);
    // The unit is initialised at this point: unlike formats, bypass may change while it is in use.
    ASSERT_EQ(hosted->set(kAudioUnitProperty_BypassEffect, 0, 0, UInt32(1)), noErr);
    EXPECT_TRUE(objectOf<EffectUnit>(*hosted).IsBypassEffect());
    EXPECT_EQ(hosted->set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Input, 0, UInt32(1)),
              kAudioUnitErr_InvalidProperty);
    // Two bytes are too few for a UInt32, and the value is refused, not widened.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, 0, 0, &bypass, 2),
              kAudioUnitErr_InvalidPropertyValue);
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_SupportedNumChannels, 0, 0, &size, nullptr), noErr);
    // Three table rows of two 16-bit counts each, 3 * 4 bytes.
    EXPECT_EQ(size, 12u);
}

} // namespace au_base_test
} // namespace kestro::au::test
