// The bundle's factories. Every unit goes through one lookup that asks
// units with lists of their own (OwnParameterLists) first, for the
// parameter lists and the part scope, and hands every other call to the
// kit's tables.

#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"
#include "platform/au/AUPlugInFactory.h"
#include "tests/bundles/VorbelHostTestAU/HostTestUnits.h"

#include <cstring>

using namespace kestro;
using namespace kestro::au;
using namespace kestro::hosttestau;

namespace {

// A cast across to a separate base class, checked at run time: it gives null for a unit that has
// no lists of its own, and the callers then use the base tables.
OwnParameterLists* listsOf(void* self) {
    return dynamic_cast<OwnParameterLists*>(&AUDispatch::unitOfPlugIn(self));
}

// Wraps one of the kit's lookup functions. The function is a template argument and not a stored
// pointer, so table stays a plain static function that can itself be passed as a template
// argument, and each base gets its own set of wrappers.
template <AudioComponentMethod (*base)(SInt16)>
struct Lookup {
    using GetInfo = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32*, Boolean*);
    using Get = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*);
    using GetParam = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, Float32*);
    using SetParam = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, Float32, UInt32);

    // Reports sizes for the properties that get answers itself, so both must take the same cases.
    // The list is built anew on each call because its length can change: three ids of four bytes
    // give 12, and a fourth gives 16. Size and writable may each be null.
    static OSStatus getInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            UInt32* size, Boolean* writable) {
        OwnParameterLists* own = listsOf(self);
        std::vector<AudioUnitParameterID> ids;
        // A false result from parameterList falls through to the base tables, so a unit can answer
        // for some scopes and leave the others alone.
        if (own && id == kAudioUnitProperty_ParameterList && own->parameterList(scope, element, ids)) {
            if (size)
                *size = static_cast<UInt32>(ids.size() * sizeof(AudioUnitParameterID));
            if (writable)
                *writable = 0;
            return noErr;
        }
        if (own && id == kAudioUnitProperty_ParameterInfo && scope == kAudioUnitScope_Part) {
            if (size)
                *size = sizeof(AudioUnitParameterInfo);
            if (writable)
                *writable = 0;
            return noErr;
        }
        return reinterpret_cast<GetInfo>(base(kAudioUnitGetPropertyInfoSelect))(self, id, scope, element, size,
                                                                                 writable);
    }

    // Follows the usual size exchange: ioSize holds the room available on entry and the bytes
    // written on return.
    static OSStatus get(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                        void* out, UInt32* ioSize) {
        OwnParameterLists* own = listsOf(self);
        std::vector<AudioUnitParameterID> ids;
        if (own && id == kAudioUnitProperty_ParameterList && own->parameterList(scope, element, ids)) {
            if (!ioSize)
                return kAudio_ParamError;
            const UInt32 bytes = static_cast<UInt32>(ids.size() * sizeof(AudioUnitParameterID));
            // A short buffer gets as many bytes as fit: with 12 bytes to give and room for 8, two
            // ids are copied and ioSize becomes 8. With a null out nothing is copied and ioSize
            // becomes the full 12.
            if (out)
                std::memcpy(out, ids.data(), std::min(bytes, *ioSize));
            *ioSize = std::min(bytes, out ? *ioSize : bytes);
            return noErr;
        }
        if (own && id == kAudioUnitProperty_ParameterInfo && scope == kAudioUnitScope_Part) {
            // Unlike the list, this struct is not cut short, so too little room is an error.
            if (!out || !ioSize || *ioSize < sizeof(AudioUnitParameterInfo))
                return kAudio_ParamError;
            // Zeroed because the unit fills in only some of the fields, and the name relies on the
            // bytes after it being zero.
            AudioUnitParameterInfo info{};
            // The element of a parameter-info query is the parameter id.
            const OSStatus r = own->partInfo(0, element, info);
            // The caller's memory is written only on success, so an unknown id leaves it
            // untouched.
            if (r == noErr)
                std::memcpy(out, &info, sizeof info);
            return r;
        }
        return reinterpret_cast<Get>(base(kAudioUnitGetPropertySelect))(self, id, scope, element, out, ioSize);
    }

    // Part-scope reads go to partValue with a null set pointer, so nothing is stored. Other
    // scopes, and units without lists, use the base method.
    static OSStatus getParam(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                             Float32* value) {
        if (OwnParameterLists* own = listsOf(self); own && scope == kAudioUnitScope_Part)
            return own->partValue(element, id, value, nullptr);
        return reinterpret_cast<GetParam>(base(kAudioUnitGetParameterSelect))(self, id, scope, element, value);
    }

    // The mirror of getParam. The buffer offset is not passed on for the part scope, so such a
    // change applies at once and not at a given frame.
    static OSStatus setParam(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                             Float32 value, UInt32 offset) {
        if (OwnParameterLists* own = listsOf(self); own && scope == kAudioUnitScope_Part)
            return own->partValue(element, id, nullptr, &value);
        return reinterpret_cast<SetParam>(base(kAudioUnitSetParameterSelect))(self, id, scope, element, value, offset);
    }

    // Replaces four selectors and leaves the rest to the base lookup. The casts erase the
    // signatures, and the caller casts back to the type that belongs to the selector, so each
    // wrapper must keep exactly the parameters of the method it stands in for.
    static AudioComponentMethod table(SInt16 selector) {
        switch (selector) {
        case kAudioUnitGetPropertyInfoSelect:
            return reinterpret_cast<AudioComponentMethod>(&getInfo);
        case kAudioUnitGetPropertySelect:
            return reinterpret_cast<AudioComponentMethod>(&get);
        case kAudioUnitGetParameterSelect:
            return reinterpret_cast<AudioComponentMethod>(&getParam);
        case kAudioUnitSetParameterSelect:
            return reinterpret_cast<AudioComponentMethod>(&setParam);
        default:
            return base(selector);
        }
    }
};

} // namespace

// Defines one factory function with C linkage, so its exported name is exactly the one given. The
// last argument names a lookup in AUDispatch, and the wrapped table is what the kit's factory
// receives.
#define HOST_TEST_UNIT(Name, Class, base)                                                                   \
    extern "C" AudioComponentPlugInInterface* Name(const AudioComponentDescription* description) {          \
        return AUPlugInFactory<Class, &Lookup<&AUDispatch::base>::table>::Factory(description);             \
    }

// The lookup has to suit the class: the effects and the two-bus unit use LookupBase, HostSynth
// uses the music device table and HostMidiProc the MIDI one.
HOST_TEST_UNIT(HostGainFactory, HostGain, LookupBase)
HOST_TEST_UNIT(HostSynthFactory, HostSynth, LookupMusicDevice)
HOST_TEST_UNIT(HostMidiProcFactory, HostMidiProc, LookupMIDI)
HOST_TEST_UNIT(HostTwoBusFactory, HostTwoBus, LookupBase)
HOST_TEST_UNIT(HostListChangerFactory, HostListChanger, LookupBase)
HOST_TEST_UNIT(HostRefuserFactory, HostRefuser, LookupBase)
HOST_TEST_UNIT(HostAborterFactory, HostAborter, LookupBase)
HOST_TEST_UNIT(HostStereoOnlyFactory, HostStereoOnly, LookupBase)
HOST_TEST_UNIT(HostTransportFactory, HostTransport, LookupBase)

// Tests: the input formats the stereo-only unit was offered in this process.
extern "C" int HostStereoOnlyInputTrials() { return HostStereoOnly::inputTrials.load(); }
