/*
 * Carries host calls to an AUBase along three routes that meet in one small function per selector.
 * In the factory form a lookup table returns a typed wrapper that finds the unit behind the
 * plug-in block; in the entry form EntryDispatch unpacks argument slots; the fast procedures
 * receive the unit's storage directly. The implementations turn required pointers into references
 * after checking them, and guarded turns exceptions into result codes on every route. The lookup
 * tables chain from music device to MIDI to base, and EntryDispatch consults them too, so a new
 * selector needs both a table row and a case there.
 */
#include "platform/au/AUDispatch.h"

#include "platform/au/AUBase.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUException.h"
#include "platform/au/AUMIDIBase.h"
#include "platform/au/ComponentCallArgs.h"
#include "platform/au/MusicDeviceBase.h"

// One implementation per selector works on the unit; the factory form wraps
// it in a function whose first argument is the plug-in block, the entry
// form unpacks the argument slots and calls the same implementation.

namespace kestro::au {

namespace {

// Runs one call and turns whatever it throws into a result code, because an exception must not
// unwind into the host's frames. The noexcept makes that final: something thrown by the handler
// itself would end the process.
template <class Body>
OSStatus guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        // Has to be called inside the handler, where the caught exception is still the current
        // one; no exception object is passed along.
        return AUException::statusOfCurrent();
    }
}

// Gives null when the unit does not derive from AUMIDIBase. The callers turn that into
// kAudio_UnimplementedError, so a wrongly chosen lookup table leads to a result code rather than a
// bad cast.
AUMIDIBase* midiOf(AUBase& u) { return dynamic_cast<AUMIDIBase*>(&u); }
MusicDeviceBase* musicOf(AUBase& u) { return dynamic_cast<MusicDeviceBase*>(&u); }

// ---- Implementations ----

OSStatus initialize(AUBase& u) { return u.DoInitialize(); }
OSStatus uninitialize(AUBase& u) {
    // DoCleanup returns nothing, so the host sees noErr here unless something throws, in which
    // case guarded supplies the code.
    u.DoCleanup();
    return noErr;
}
OSStatus getPropertyInfo(AUBase& u, AudioUnitPropertyID id, AudioUnitScope s, AudioUnitElement e, UInt32* size,
                         Boolean* writable) {
    // Both out pointers are handed on as received, null included, so dealing with a null is left
    // to DispatchGetPropertyInfo.
    return u.DispatchGetPropertyInfo(id, s, e, size, writable);
}
OSStatus getProperty(AUBase& u, AudioUnitPropertyID id, AudioUnitScope s, AudioUnitElement e, void* out,
                     UInt32* ioSize) {
    return u.DispatchGetProperty(id, s, e, out, ioSize);
}
OSStatus setProperty(AUBase& u, AudioUnitPropertyID id, AudioUnitScope s, AudioUnitElement e, const void* data,
                     UInt32 size) {
    return u.DispatchSetProperty(id, s, e, data, size);
}
OSStatus addPropertyListener(AUBase& u, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* ud) {
    return u.AddPropertyListener(id, proc, ud);
}
OSStatus removePropertyListener(AUBase& u, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    // The false says that the null user data is no filter: registrations of proc for this id go
    // whatever user data they were made with.
    return u.RemovePropertyListener(id, proc, nullptr, false);
}
OSStatus removePropertyListenerWithUserData(AUBase& u, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                            void* ud) {
    // The true makes the user data part of the match, so if one proc is registered with two
    // different pointers, the other registration stays.
    return u.RemovePropertyListener(id, proc, ud, true);
}
OSStatus addRenderNotify(AUBase& u, AURenderCallback proc, void* ud) { return u.AddRenderNotification(proc, ud); }
OSStatus removeRenderNotify(AUBase& u, AURenderCallback proc, void* ud) {
    return u.RemoveRenderNotification(proc, ud);
}
OSStatus getParameter(AUBase& u, AudioUnitParameterID id, AudioUnitScope s, AudioUnitElement e, Float32* out) {
    // DispatchGetParameter takes a reference, so a null has to be refused before it is
    // dereferenced.
    if (!out)
        return kAudio_ParamError;
    return u.DispatchGetParameter(id, s, e, *out);
}
OSStatus setParameter(AUBase& u, AudioUnitParameterID id, AudioUnitScope s, AudioUnitElement e, Float32 value,
                      UInt32 offset) {
    return u.DispatchSetParameter(id, s, e, value, offset);
}
OSStatus scheduleParameters(AUBase& u, const AudioUnitParameterEvent* events, UInt32 count) {
    // Calls the overridable directly, without a Do or Dispatch step in between, so an override
    // gets the host's event pointer and count exactly as passed. CanScheduleParameters is not
    // asked here.
    return u.ScheduleParameter(events, count);
}
OSStatus render(AUBase& u, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus, UInt32 frames,
                AudioBufferList* io) {
    // The time stamp and the buffer list are required, since DoRender takes both by reference. The
    // flags may be null and are handled below.
    if (!ts || !io)
        return kAudio_ParamError;
    AudioUnitRenderActionFlags none = 0;
    // Both branches are lvalues of one type, so the conditional binds DoRender's reference to the
    // host's own flags, and a bit set there, such as output-is-silence, reaches the host. With
    // null flags such bits land in the local and are dropped. Making the local const would break
    // this binding.
    return u.DoRender(flags ? *flags : none, *ts, bus, frames, *io);
}
OSStatus process(AUBase& u, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 frames,
                 AudioBufferList* io) {
    // Follows the same rules as render: stamp and buffers are required, flags are optional. There
    // is no bus argument, as in-place processing works on output 0.
    if (!ts || !io)
        return kAudio_ParamError;
    AudioUnitRenderActionFlags none = 0;
    return u.DoProcess(flags ? *flags : none, *ts, frames, *io);
}
OSStatus reset(AUBase& u, AudioUnitScope s, AudioUnitElement e) { return u.DoReset(s, e); }
OSStatus midiEvent(AUBase& u, UInt32 status, UInt32 d1, UInt32 d2, UInt32 offset) {
    AUMIDIBase* m = midiOf(u);
    // The status and data bytes go on as full 32-bit values; nothing is masked or range-checked at
    // this level.
    return m ? m->MIDIEvent(status, d1, d2, offset) : kAudio_UnimplementedError;
}
OSStatus sysEx(AUBase& u, const UInt8* data, UInt32 length) {
    AUMIDIBase* m = midiOf(u);
    return m ? m->SysEx(data, length) : kAudio_UnimplementedError;
}
OSStatus prepareInstrument(AUBase& u, MusicDeviceInstrumentID id) {
    MusicDeviceBase* m = musicOf(u);
    return m ? m->PrepareInstrument(id) : kAudio_UnimplementedError;
}
OSStatus releaseInstrument(AUBase& u, MusicDeviceInstrumentID id) {
    MusicDeviceBase* m = musicOf(u);
    return m ? m->ReleaseInstrument(id) : kAudio_UnimplementedError;
}
OSStatus startNote(AUBase& u, MusicDeviceInstrumentID inst, MusicDeviceGroupID group, NoteInstanceID* outNote,
                   UInt32 offset, const MusicDeviceNoteParams* params) {
    MusicDeviceBase* m = musicOf(u);
    // The missing base class is tested before the arguments, so a unit without notes answers
    // kAudio_UnimplementedError even when params is null as well.
    if (!m)
        return kAudio_UnimplementedError;
    if (!params)
        return kAudio_ParamError;
    // Only params is checked, because it becomes a reference; outNote stays a pointer and may
    // arrive in StartNote as null.
    return m->StartNote(inst, group, outNote, offset, *params);
}
OSStatus stopNote(AUBase& u, MusicDeviceGroupID group, NoteInstanceID note, UInt32 offset) {
    MusicDeviceBase* m = musicOf(u);
    return m ? m->StopNote(group, note, offset) : kAudio_UnimplementedError;
}

// ---- Factory form: self is the plug-in block ----

template <class... Args>
struct PlugInMethod {
    // The argument types come from the enclosing struct, as they must be known before the type of
    // Impl can be written. For example, PlugInMethod<AudioUnitScope,
    // AudioUnitElement>::call<&reset> is a plain function taking the block, a scope and an
    // element.
    template <OSStatus (*Impl)(AUBase&, Args...)>
    static OSStatus call(void* self, Args... args) {
        // The unit is looked up inside the guarded body, so the exception unitOfPlugIn throws for
        // a null self also becomes a result code.
        return guarded([&] { return Impl(AUDispatch::unitOfPlugIn(self), args...); });
    }
};

// Lists the parameter types of impl after the AUBase reference; a list that does not match fails
// to compile. The cast then hides the real signature behind a variadic pointer type, so the caller
// must cast back to the exact signature before calling. Called as variadic, a Float32 argument
// would be promoted to double and misread.
#define KESTRO_AU_METHOD(impl, ...) \
    reinterpret_cast<AudioComponentMethod>(&PlugInMethod<__VA_ARGS__>::template call<&impl>)

// The selectors that every table shares, and the end of each lookup chain. A null result means the
// unit does not offer the selector, and EntryDispatch relies on that as well.
AudioComponentMethod baseMethod(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect: return KESTRO_AU_METHOD(initialize);
    case kAudioUnitUninitializeSelect: return KESTRO_AU_METHOD(uninitialize);
    case kAudioUnitGetPropertyInfoSelect:
        return KESTRO_AU_METHOD(getPropertyInfo, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32*,
                                Boolean*);
    case kAudioUnitGetPropertySelect:
        return KESTRO_AU_METHOD(getProperty, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*);
    case kAudioUnitSetPropertySelect:
        return KESTRO_AU_METHOD(setProperty, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*,
                                UInt32);
    case kAudioUnitAddPropertyListenerSelect:
        return KESTRO_AU_METHOD(addPropertyListener, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*);
    case kAudioUnitRemovePropertyListenerSelect:
        return KESTRO_AU_METHOD(removePropertyListener, AudioUnitPropertyID, AudioUnitPropertyListenerProc);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return KESTRO_AU_METHOD(removePropertyListenerWithUserData, AudioUnitPropertyID,
                                AudioUnitPropertyListenerProc, void*);
    case kAudioUnitAddRenderNotifySelect: return KESTRO_AU_METHOD(addRenderNotify, AURenderCallback, void*);
    case kAudioUnitRemoveRenderNotifySelect: return KESTRO_AU_METHOD(removeRenderNotify, AURenderCallback, void*);
    case kAudioUnitGetParameterSelect:
        return KESTRO_AU_METHOD(getParameter, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, Float32*);
    case kAudioUnitSetParameterSelect:
        return KESTRO_AU_METHOD(setParameter, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, Float32,
                                UInt32);
    case kAudioUnitScheduleParametersSelect:
        return KESTRO_AU_METHOD(scheduleParameters, const AudioUnitParameterEvent*, UInt32);
    case kAudioUnitRenderSelect:
        return KESTRO_AU_METHOD(render, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
    case kAudioUnitResetSelect: return KESTRO_AU_METHOD(reset, AudioUnitScope, AudioUnitElement);
    default: return nullptr;
    }
}

// Adds the two MIDI calls and leaves the rest to baseMethod. A render selector given to
// LookupMusicDevice passes through here and then gets its wrapper from baseMethod.
AudioComponentMethod midiMethod(SInt16 selector) {
    switch (selector) {
    case kMusicDeviceMIDIEventSelect: return KESTRO_AU_METHOD(midiEvent, UInt32, UInt32, UInt32, UInt32);
    case kMusicDeviceSysExSelect: return KESTRO_AU_METHOD(sysEx, const UInt8*, UInt32);
    default: return baseMethod(selector);
    }
}

#undef KESTRO_AU_METHOD

} // namespace

// The unit object lies in the same memory block as the plug-in interface, kStorageOffset bytes
// after its start. It throws on null instead of returning a code, so call it under guarded.
AUBase& AUDispatch::unitOfPlugIn(void* self) {
    if (!self)
        throw AUException(kAudio_ParamError);
    // The offset counts bytes, hence the char pointer. A reinterpret_cast adjusts nothing, so the
    // AUBase part of the unit must begin exactly at that offset; a class layout that puts another
    // base first would yield a wrong pointer.
    return *reinterpret_cast<AUBase*>(static_cast<char*>(self) + kStorageOffset);
}

AudioComponentMethod AUDispatch::LookupBase(SInt16 selector) { return baseMethod(selector); }

AudioComponentMethod AUDispatch::LookupMIDI(SInt16 selector) { return midiMethod(selector); }

// The MIDI table plus the in-place process call. LookupMusicDevice does not go through here, so
// instruments using that table do not offer process.
AudioComponentMethod AUDispatch::LookupMIDIProcess(SInt16 selector) {
    if (selector == kAudioUnitProcessSelect)
        return reinterpret_cast<AudioComponentMethod>(
            &PlugInMethod<AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                          AudioBufferList*>::template call<&process>);
    return midiMethod(selector);
}

// Adds the instrument and note calls in front of the MIDI table. Use it for units deriving from
// MusicDeviceBase; on others these four wrappers exist but answer kAudio_UnimplementedError.
AudioComponentMethod AUDispatch::LookupMusicDevice(SInt16 selector) {
    switch (selector) {
    case kMusicDevicePrepareInstrumentSelect:
        return reinterpret_cast<AudioComponentMethod>(
            &PlugInMethod<MusicDeviceInstrumentID>::template call<&prepareInstrument>);
    case kMusicDeviceReleaseInstrumentSelect:
        return reinterpret_cast<AudioComponentMethod>(
            &PlugInMethod<MusicDeviceInstrumentID>::template call<&releaseInstrument>);
    case kMusicDeviceStartNoteSelect:
        return reinterpret_cast<AudioComponentMethod>(
            &PlugInMethod<MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                          const MusicDeviceNoteParams*>::template call<&startNote>);
    case kMusicDeviceStopNoteSelect:
        return reinterpret_cast<AudioComponentMethod>(
            &PlugInMethod<MusicDeviceGroupID, NoteInstanceID, UInt32>::template call<&stopNote>);
    default: return midiMethod(selector);
    }
}

// ---- Entry form ----

OSStatus AUDispatch::EntryDispatch(ComponentParameters& p, AUBase& u, AudioComponentMethod (*lookup)(SInt16)) {
    // The unit's own table decides which selectors exist, so both calling forms offer the same
    // set. With LookupBase, for instance, the process selector is refused here although the switch
    // below has a case for it. This happens before an argument slot is read.
    if (!lookup || !lookup(p.what))
        return kAudio_UnimplementedError;
    using A = ComponentCallArgs;
    // Throws when the record does not hold the given number of arguments. It has to run before the
    // first arg of a case, and inside guarded, which turns the throw into kAudio_ParamError.
    auto need = [&](int count) {
        if (!A::has(p, count))
            throw AUException(kAudio_ParamError);
    };
    return guarded([&]() -> OSStatus {
        switch (p.what) {
        case kAudioUnitInitializeSelect: return initialize(u);
        case kAudioUnitUninitializeSelect: return uninitialize(u);
        case kAudioUnitGetPropertyInfoSelect:
            need(5);
            // The slots are in reverse order, so arg needs the total count as well as the index:
            // argument 0 of 5 lies in params[4] and argument 4 in params[0]. The count must
            // therefore match the one given to need, or every argument shifts.
            return getPropertyInfo(u, A::arg<UInt32>(p, 5, 0), A::arg<UInt32>(p, 5, 1), A::arg<UInt32>(p, 5, 2),
                                   A::arg<UInt32*>(p, 5, 3), A::arg<Boolean*>(p, 5, 4));
        case kAudioUnitGetPropertySelect:
            need(5);
            return getProperty(u, A::arg<UInt32>(p, 5, 0), A::arg<UInt32>(p, 5, 1), A::arg<UInt32>(p, 5, 2),
                               A::arg<void*>(p, 5, 3), A::arg<UInt32*>(p, 5, 4));
        case kAudioUnitSetPropertySelect:
            need(5);
            return setProperty(u, A::arg<UInt32>(p, 5, 0), A::arg<UInt32>(p, 5, 1), A::arg<UInt32>(p, 5, 2),
                               A::arg<const void*>(p, 5, 3), A::arg<UInt32>(p, 5, 4));
        case kAudioUnitAddPropertyListenerSelect:
            need(3);
            return addPropertyListener(u, A::arg<UInt32>(p, 3, 0), A::arg<AudioUnitPropertyListenerProc>(p, 3, 1),
                                       A::arg<void*>(p, 3, 2));
        case kAudioUnitRemovePropertyListenerSelect:
            need(2);
            return removePropertyListener(u, A::arg<UInt32>(p, 2, 0),
                                          A::arg<AudioUnitPropertyListenerProc>(p, 2, 1));
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            need(3);
            return removePropertyListenerWithUserData(u, A::arg<UInt32>(p, 3, 0),
                                                      A::arg<AudioUnitPropertyListenerProc>(p, 3, 1),
                                                      A::arg<void*>(p, 3, 2));
        case kAudioUnitAddRenderNotifySelect:
            need(2);
            return addRenderNotify(u, A::arg<AURenderCallback>(p, 2, 0), A::arg<void*>(p, 2, 1));
        case kAudioUnitRemoveRenderNotifySelect:
            need(2);
            return removeRenderNotify(u, A::arg<AURenderCallback>(p, 2, 0), A::arg<void*>(p, 2, 1));
        case kAudioUnitGetParameterSelect:
            need(4);
            return getParameter(u, A::arg<UInt32>(p, 4, 0), A::arg<UInt32>(p, 4, 1), A::arg<UInt32>(p, 4, 2),
                                A::arg<Float32*>(p, 4, 3));
        case kAudioUnitSetParameterSelect:
            need(5);
            // The value is the one floating-point argument in this switch. Its slot is declared as
            // an integer, so the type named here has to be Float32 for the bits to be read as one.
            return setParameter(u, A::arg<UInt32>(p, 5, 0), A::arg<UInt32>(p, 5, 1), A::arg<UInt32>(p, 5, 2),
                                A::arg<Float32>(p, 5, 3), A::arg<UInt32>(p, 5, 4));
        case kAudioUnitScheduleParametersSelect:
            need(2);
            return scheduleParameters(u, A::arg<const AudioUnitParameterEvent*>(p, 2, 0), A::arg<UInt32>(p, 2, 1));
        case kAudioUnitRenderSelect:
            need(5);
            return render(u, A::arg<AudioUnitRenderActionFlags*>(p, 5, 0), A::arg<const AudioTimeStamp*>(p, 5, 1),
                          A::arg<UInt32>(p, 5, 2), A::arg<UInt32>(p, 5, 3), A::arg<AudioBufferList*>(p, 5, 4));
        case kAudioUnitProcessSelect:
            // One argument fewer than render, because there is no bus number; the indexes after
            // the time stamp move down by one accordingly.
            need(4);
            return process(u, A::arg<AudioUnitRenderActionFlags*>(p, 4, 0), A::arg<const AudioTimeStamp*>(p, 4, 1),
                           A::arg<UInt32>(p, 4, 2), A::arg<AudioBufferList*>(p, 4, 3));
        case kAudioUnitResetSelect:
            need(2);
            return reset(u, A::arg<UInt32>(p, 2, 0), A::arg<UInt32>(p, 2, 1));
        case kMusicDeviceMIDIEventSelect:
            need(4);
            return midiEvent(u, A::arg<UInt32>(p, 4, 0), A::arg<UInt32>(p, 4, 1), A::arg<UInt32>(p, 4, 2),
                             A::arg<UInt32>(p, 4, 3));
        case kMusicDeviceSysExSelect:
            need(2);
            return sysEx(u, A::arg<const UInt8*>(p, 2, 0), A::arg<UInt32>(p, 2, 1));
        case kMusicDevicePrepareInstrumentSelect:
            need(1);
            return prepareInstrument(u, A::arg<UInt32>(p, 1, 0));
        case kMusicDeviceReleaseInstrumentSelect:
            need(1);
            return releaseInstrument(u, A::arg<UInt32>(p, 1, 0));
        case kMusicDeviceStartNoteSelect:
            need(5);
            return startNote(u, A::arg<UInt32>(p, 5, 0), A::arg<UInt32>(p, 5, 1), A::arg<NoteInstanceID*>(p, 5, 2),
                             A::arg<UInt32>(p, 5, 3), A::arg<const MusicDeviceNoteParams*>(p, 5, 4));
        case kMusicDeviceStopNoteSelect:
            need(3);
            return stopNote(u, A::arg<UInt32>(p, 3, 0), A::arg<UInt32>(p, 3, 1), A::arg<UInt32>(p, 3, 2));
        // Reached when a lookup table knows a selector that has no case here, so forgetting the
        // case makes the entry form refuse a call the factory form accepts.
        default: return kAudio_UnimplementedError;
        }
    });
}

// ---- Fast dispatch: the first argument is the unit's storage ----

namespace {

// The storage is the unit itself, not the plug-in block, so no offset is added as in unitOfPlugIn.
// The cast from void is right only if the stored pointer was an AUBase pointer; a pointer to a
// derived class with another base in front would be off.
OSStatus fastGetParameter(void* storage, AudioUnitParameterID id, AudioUnitScope s, AudioUnitElement e,
                          AudioUnitParameterValue* out) {
    return guarded([&] { return getParameter(*static_cast<AUBase*>(storage), id, s, e, out); });
}

OSStatus fastSetParameter(void* storage, AudioUnitParameterID id, AudioUnitScope s, AudioUnitElement e,
                          AudioUnitParameterValue value, UInt32 offset) {
    return guarded([&] { return setParameter(*static_cast<AUBase*>(storage), id, s, e, value, offset); });
}

OSStatus fastRender(void* storage, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                    UInt32 frames, AudioBufferList* io) {
    // Joins the common path at render, so the null checks and the handling of absent flags are the
    // same as in the other two forms, without table lookup or slot unpacking.
    return guarded([&] { return render(*static_cast<AUBase*>(storage), flags, ts, bus, frames, io); });
}

} // namespace

// Takes the ordinary selector numbers but returns functions whose first argument is the storage,
// unlike the lookup tables, whose functions expect the block; the two must not be mixed. The
// caller has to cast the result back to the procedure type belonging to that selector, and gets
// null for a selector without a direct entry.
void* AUDispatch::fastDispatch(SInt16 selector) {
    switch (selector) {
    case kAudioUnitGetParameterSelect: return reinterpret_cast<void*>(AudioUnitGetParameterProc(&fastGetParameter));
    case kAudioUnitSetParameterSelect: return reinterpret_cast<void*>(AudioUnitSetParameterProc(&fastSetParameter));
    case kAudioUnitRenderSelect: return reinterpret_cast<void*>(AudioUnitRenderProc(&fastRender));
    default: return nullptr;
    }
}

} // namespace kestro::au
