/*
 * Checks how units are opened, called and closed in the two forms a component can take: a factory
 * function, or a single entry function that receives a selector and a block of packed arguments.
 * Several tests loop over entryForm because both forms must give a host the same results. The
 * remaining ones concern the entry form, its direct method pointers, the tables that map selectors
 * to methods, and the packing of arguments into slots.
 */
#include "platform/au/ComponentCallArgs.h"
#include "tests/platform/au/TestUnits.h"

#include <gtest/gtest.h>

namespace kestro::au::test {
namespace au_component_test {

TEST(AUComponent, FailedOpenMapsTheThrownValueAndLeavesNoObject) {
    using F = FailingUnit::Failure;
    struct Case {
        F failure;
        OSStatus expected;
    };
    // Thrown integers reach the host as they are, such as -12345, while a value of no known kind
    // becomes -1. The last case fails in a later step than the constructor, when there is already
    // an object to get rid of.
    const Case cases[] = {
        {F::AUError, kAudioUnitErr_FailedInitialization},
        {F::OutOfMemory, memFullErr},
        {F::Int32, -12345},
        {F::Int16, -5},
        {F::Other, -1},
        {F::InPostConstructor, kAudioUnitErr_InvalidPropertyValue},
    };
    for (bool entryForm : {false, true}) {
        for (const auto& c : cases) {
            // Set on the class, because the object that will throw is created inside the open call
            // and cannot be prepared beforehand.
            FailingUnit::failure = c.failure;
            OSStatus status = noErr;
            auto hosted = entryForm ? HostedUnit::openWithEntry(&entryOf<FailingUnit>, kPlainDesc, status)
                                    : HostedUnit::openWithFactory(&factoryOf<FailingUnit>, kPlainDesc, status);
            EXPECT_FALSE(hosted);
            EXPECT_EQ(status, c.expected) << "entry form " << entryForm;
            // A failed open returns nothing that could be closed, so the open itself must destroy
            // whatever it had built.
            EXPECT_EQ(FailingUnit::alive, 0) << "entry form " << entryForm;
        }
    }
}

TEST(AUComponent, BothFormsKnowTheirKindAndDescription) {
    for (bool entryForm : {false, true}) {
        auto hosted = openUnit<PlainUnit>(kPlainDesc, entryForm);
        PlainUnit& object = objectOf<PlainUnit>(*hosted);
        EXPECT_EQ(object.IsCMgrObject(), entryForm);
        EXPECT_EQ(object.GetComponentDescription().componentSubType, fourCC("plan"));
        EXPECT_EQ(object.GetComponentInstance(), hosted->unit());
        // Parameter 2 reading as 1.0 shows that the unit's own set-up has run in either form.
        Float32 value = 0;
        ASSERT_EQ(AudioUnitGetParameter(hosted->unit(), 2, 0, 0, &value), noErr);
        EXPECT_EQ(value, 1.0f);
    }
}

TEST(AUComponent, ClosingAnInitialisedUnitCleansItUp) {
    // Static because a local struct cannot use the function's automatic variables, and because the
    // count is read after the object is gone.
    static int cleanups = 0;
    struct Counting : PlainUnit {
        using PlainUnit::PlainUnit;
        void Cleanup() override { ++cleanups; }
    };
    for (bool entryForm : {false, true}) {
        cleanups = 0;
        auto hosted = openUnit<Counting>(kPlainDesc, entryForm);
        ASSERT_EQ(AudioUnitInitialize(hosted->unit()), noErr);
        // Closes without a prior uninitialise. A base class destructor would no longer reach the
        // Cleanup override above, so a count of 1 shows that cleanup runs while the object is
        // still whole.
        hosted.reset();
        EXPECT_EQ(cleanups, 1) << "entry form " << entryForm;
    }
}

TEST(AUComponent, EntryAnswersVersionCanDoAndRefusesCallsWithoutAnObject) {
    auto hosted = openUnit<PlainUnit>(kPlainDesc, true);
    AudioUnit u = hosted->unit();
    ComponentEntryFunction entry = &entryOf<PlainUnit>;
    EXPECT_EQ(ComponentCallArgs::call(entry, u->storage, kComponentVersionSelect, u), 0x00020003);
    // Can-do answers 1 or 0 for the selector passed as its argument. The 0 for MIDI agrees with
    // the unimplemented error that the MIDI call itself gives below.
    EXPECT_EQ(ComponentCallArgs::call(entry, u->storage, kComponentCanDoSelect, u, long(kAudioUnitRenderSelect)), 1);
    EXPECT_EQ(ComponentCallArgs::call(entry, u->storage, kComponentCanDoSelect, u, long(kMusicDeviceMIDIEventSelect)), 0);
    EXPECT_EQ(ComponentCallArgs::call(entry, u->storage, kComponentCanDoSelect, u, long(kComponentCloseSelect)), 1);
    // Null storage means there is no object behind the call. Even close is then refused, as there
    // is nothing to delete.
    EXPECT_EQ(ComponentCallArgs::call(entry, nullptr, kAudioUnitInitializeSelect, u), kAudio_ParamError);
    EXPECT_EQ(ComponentCallArgs::call(entry, nullptr, kComponentCloseSelect, u), kAudio_ParamError);
    EXPECT_EQ(ComponentCallArgs::call(entry, u->storage, kMusicDeviceMIDIEventSelect, u, 0x90u, 1u, 2u, 3u),
              kAudio_UnimplementedError);
    EXPECT_EQ(entry(nullptr, u->storage), kAudio_ParamError);

    // Too few argument slots for the selector.
    alignas(ComponentParameters) unsigned char block[16] = {};
    auto* p = reinterpret_cast<ComponentParameters*>(block);
    p->what = kAudioUnitSetParameterSelect;
    // The call has to be refused on this figure before any argument is read, because the whole
    // block is only 16 bytes long.
    p->paramSize = 8;
    EXPECT_EQ(entry(p, u->storage), kAudio_ParamError);
}

TEST(AUComponent, EntryFormOffersFastDispatch) {
    auto hosted = openUnit<PlainUnit>(kPlainDesc, true);
    AudioUnit u = hosted->unit();
    void* method = nullptr;
    // The element argument carries the selector whose method is wanted.
    ASSERT_EQ(hosted->get(kAudioUnitProperty_FastDispatch, 0, kAudioUnitGetParameterSelect, method), noErr);
    Float32 value = 0;
    // The method is called with the component's storage as its first argument, not with the unit
    // handle, and goes past the entry function.
    ASSERT_EQ(reinterpret_cast<AudioUnitGetParameterProc>(method)(u->storage, 1, 0, 0, &value), noErr);
    EXPECT_EQ(value, 0.5f);
    ASSERT_EQ(hosted->get(kAudioUnitProperty_FastDispatch, 0, kAudioUnitSetParameterSelect, method), noErr);
    EXPECT_EQ(reinterpret_cast<AudioUnitSetParameterProc>(method)(u->storage, 0, 0, 0, 0.3f, 0), noErr);
    // The same kind of pointer can be had straight from AUDispatch. Errors still come back as
    // status codes on this path.
    EXPECT_EQ(reinterpret_cast<AudioUnitGetParameterProc>(
                  AUDispatch::fastDispatch(kAudioUnitGetParameterSelect))(u->storage, 77, 0, 0, &value),
              kAudioUnitErr_InvalidParameter);
    // Reset has no direct method. The host is told that the property is invalid and must go
    // through the entry function.
    EXPECT_EQ(hosted->get(kAudioUnitProperty_FastDispatch, 0, kAudioUnitResetSelect, method),
              kAudioUnitErr_InvalidProperty);
}

TEST(AUComponent, SelectorTablesHoldWhatTheirFlavourNeeds) {
    const SInt16 base[] = {kAudioUnitInitializeSelect,       kAudioUnitUninitializeSelect,
                           kAudioUnitGetPropertyInfoSelect,  kAudioUnitGetPropertySelect,
                           kAudioUnitSetPropertySelect,      kAudioUnitGetParameterSelect,
                           kAudioUnitSetParameterSelect,     kAudioUnitResetSelect,
                           kAudioUnitAddPropertyListenerSelect, kAudioUnitRemovePropertyListenerSelect,
                           kAudioUnitRemovePropertyListenerWithUserDataSelect, kAudioUnitRenderSelect,
                           kAudioUnitAddRenderNotifySelect,  kAudioUnitRemoveRenderNotifySelect,
                           kAudioUnitScheduleParametersSelect};
    const SInt16 midi[] = {kMusicDeviceMIDIEventSelect, kMusicDeviceSysExSelect};
    const SInt16 music[] = {kMusicDevicePrepareInstrumentSelect, kMusicDeviceReleaseInstrumentSelect,
                            kMusicDeviceStartNoteSelect, kMusicDeviceStopNoteSelect};
    struct Table {
        const char* name;
        LookupFunction lookup;
        bool midi, process, music;
    };
    // The flags state presence and absence alike: the loops compare them with whether a method was
    // found, so a selector that turns up in the wrong table fails just as a missing one does.
    const Table tables[] = {{"base", &AUDispatch::LookupBase, false, false, false},
                            {"MIDI", &AUDispatch::LookupMIDI, true, false, false},
                            {"MIDI with process", &AUDispatch::LookupMIDIProcess, true, true, false},
                            {"music device", &AUDispatch::LookupMusicDevice, true, false, true}};
    for (const auto& t : tables) {
        for (SInt16 s : base)
            EXPECT_NE(t.lookup(s), nullptr) << t.name << " " << s;
        for (SInt16 s : midi)
            EXPECT_EQ(t.lookup(s) != nullptr, t.midi) << t.name << " " << s;
        for (SInt16 s : music)
            EXPECT_EQ(t.lookup(s) != nullptr, t.music) << t.name << " " << s;
        EXPECT_EQ(t.lookup(kAudioUnitProcessSelect) != nullptr, t.process) << t.name;
        // An unknown selector yields null, which callers have to check before they call.
        EXPECT_EQ(t.lookup(0x7777), nullptr) << t.name;
    }
}

TEST(ComponentCallArgs, SlotsKeepSignsPointersAndFloatBits) {
    // Arguments of different widths share one slot type. A negative SInt16 must keep its sign, and
    // a UInt32 with its top bit set must not come back changed.
    EXPECT_EQ(ComponentCallArgs::fromSlot<SInt16>(ComponentCallArgs::toSlot(SInt16(-3))), -3);
    EXPECT_EQ(ComponentCallArgs::fromSlot<UInt32>(ComponentCallArgs::toSlot(UInt32(0xFFFFFFFF))), 0xFFFFFFFFu);
    // -0.375 is exact in binary, so equality is a fair test; a slot that converted the number to
    // an integer would give back 0.
    EXPECT_EQ(ComponentCallArgs::fromSlot<Float32>(ComponentCallArgs::toSlot(-0.375f)), -0.375f);
    int x = 0;
    EXPECT_EQ(ComponentCallArgs::fromSlot<int*>(ComponentCallArgs::toSlot(&x)), &x);
}

} // namespace au_component_test
} // namespace kestro::au::test
