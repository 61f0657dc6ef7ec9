#pragma once

// How a host and a plug-in bundle meet. A bundle exports, per unit, a
// factory function (AudioComponentFactoryFunction) and, for hosts that still
// use the older calling form, a component entry (ComponentEntryFunction).
//
// The host owns one OpaqueAudioComponentInstance record per instance: it
// fills the component description and its own hooks, and passes the record
// to Open (factory form) or to the open selector (entry form). The plug-in
// reads the description from it (its class information needs it), writes
// its storage into it in the entry form, and posts its events through the
// host's hook, so listeners in the host hear a unit whatever image the
// unit's code lives in.

#include "platform/au/AUTypes.h"

namespace kestro::au {

using AudioComponentMethod = OSStatus (*)(void* self, ...);

struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
};
static_assert(sizeof(AudioComponentPlugInInterface) == 32);

using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*)(const AudioComponentDescription* inDesc);

// Parameters of one entry call: the call's arguments in reverse order (the
// last argument in params[0]), one pointer-sized slot each, the instance
// record in the last slot. The open selector has the record as its only
// argument.
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize; // bytes of params
    SInt16 what;     // the selector
    UInt32 padding;
    long params[1];
};
static_assert(offsetof(ComponentParameters, params) == 8);

using ComponentEntryFunction = OSStatus (*)(ComponentParameters* params, void* storage);

// Delivers one event of a unit to the host's event listeners. Any thread;
// must not block.
using AUEventNotifyHook = void (*)(void* hookContext, void* sendingListener, void* sendingObject,
                                   const AudioUnitEvent* event);

struct OpaqueAudioComponentInstance {
    UInt32 recordSize; // sizeof(OpaqueAudioComponentInstance) as the host built it
    UInt32 reserved;
    AudioComponentDescription description;
    AudioComponentPlugInInterface* plugIn; // factory form: the interface the host opened
    ComponentEntryFunction entry;          // entry form: the entry the host calls
    void* storage;                         // entry form: the unit object, written at open
    AUEventNotifyHook eventHook;
    void* eventHookContext;
};
static_assert(offsetof(OpaqueAudioComponentInstance, description) == 8);
static_assert(offsetof(OpaqueAudioComponentInstance, plugIn) == 32);
static_assert(sizeof(OpaqueAudioComponentInstance) == 72);

} // namespace kestro::au

namespace kestro::au {

// Direct entry points a unit opened through the component entry hands out
// as its fast-dispatch property; the first argument is the unit's storage.
using AudioUnitGetParameterProc = OSStatus (*)(void* inComponentStorage, AudioUnitParameterID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement,
                                               AudioUnitParameterValue* outValue);
using AudioUnitSetParameterProc = OSStatus (*)(void* inComponentStorage, AudioUnitParameterID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement,
                                               AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
using AudioUnitRenderProc = OSStatus (*)(void* inComponentStorage, AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                         UInt32 inNumberFrames, AudioBufferList* ioData);

} // namespace kestro::au
