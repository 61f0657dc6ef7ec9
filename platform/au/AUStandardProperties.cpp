/*
 * Answers the standard properties on behalf of a unit. All three functions switch on the id and
 * return false for one they do not handle; otherwise they return true and put the outcome in
 * result. getInfo reports size and writability, get copies the value out, and set checks the data
 * before it changes the unit, with PropertyChanged called after most successful changes. get is
 * given no buffer size and leaves most scope checks to getInfo, so a caller needs a successful
 * getInfo first and a buffer of the size it reported.
 */
#include "platform/au/AUStandardProperties.h"

#include "platform/au/AUBase.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"

#include <cstring>
#include <memory>

namespace kestro::au {

namespace {

bool isIOScope(AudioUnitScope scope) {
    return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
}

OSStatus globalOnly(AudioUnitScope scope) {
    return scope == kAudioUnitScope_Global ? noErr : kAudioUnitErr_InvalidScope;
}

// Copies bytes rather than assigning through a cast pointer, so out needs no particular alignment.
// When T is a pointer, the pointer itself is copied, not what it points to.
template <class T>
void store(void* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
}

} // namespace

bool AUStandardProperties::getInfo(AUBase& unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, UInt32& size, bool& writable, OSStatus& result) {
    // Each case starts out read-only and successful. size has no default: the cases that return
    // early on a wrong scope leave it as the caller set it.
    writable = false;
    result = noErr;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        result = globalOnly(scope);
        size = sizeof(PropertyList*);
        writable = true;
        return true;
    case kAudioUnitProperty_ParameterList: {
        // A missing element is treated like one without parameters, giving size 0 and noErr. Three
        // parameters with 4-byte ids give 12.
        const AUElement* e = unit.GetScope(scope).GetElement(element);
        size = static_cast<UInt32>(sizeof(AudioUnitParameterID) * (e ? e->NumberOfParameters() : 0));
        return true;
    }
    case kAudioUnitProperty_ParameterInfo:
        // Only the scope is looked up here. Whether the parameter exists comes out in get, through
        // GetParameterInfo.
        unit.GetScope(scope);
        size = sizeof(AudioUnitParameterInfo);
        return true;
    case kAudioUnitProperty_FastDispatch:
        result = unit.IsCMgrObject() ? noErr : kAudioUnitErr_InvalidProperty;
        size = sizeof(void*);
        return true;
    case kAudioUnitProperty_StreamFormat:
        if (scope != kAudioUnitScope_Global && !isIOScope(scope)) {
            result = kAudioUnitErr_InvalidScope;
            return true;
        }
        // The returned format is dropped; the lookup comes first so that an element the unit
        // refuses ends the query before writability is asked.
        unit.GetStreamFormat(scope, element);
        size = sizeof(AudioStreamBasicDescription);
        writable = unit.StreamFormatWritable(scope, element);
        return true;
    case kAudioUnitProperty_ElementCount:
        unit.GetScope(scope);
        size = sizeof(UInt32);
        writable = unit.BusCountWritable(scope);
        return true;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        result = globalOnly(scope);
        // Latency needs only the global scope, while the tail time also needs a unit that supports
        // a tail.
        if (result == noErr && id == kAudioUnitProperty_TailTime && !unit.SupportsTail())
            result = kAudioUnitErr_InvalidProperty;
        size = sizeof(Float64);
        return true;
    case kAudioUnitProperty_SupportedNumChannels: {
        result = globalOnly(scope);
        // Null asks for the number of pairs alone. On a wrong scope the unit is not asked and the
        // scope error stands, since the zero test below applies only to noErr. Two pairs of 4
        // bytes give a size of 8.
        const UInt32 pairs = result == noErr ? unit.SupportedNumChannels(nullptr) : 0;
        if (result == noErr && pairs == 0)
            result = kAudioUnitErr_InvalidProperty;
        size = pairs * sizeof(AUChannelInfo);
        return true;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        result = globalOnly(scope);
        size = sizeof(UInt32);
        writable = true;
        return true;
    case kAudioUnitProperty_ParameterValueStrings:
        // For this property the element argument carries a parameter id. Null asks whether there
        // are strings without fetching them.
        result = unit.GetParameterValueStrings(scope, element, nullptr);
        size = sizeof(PropertyList*);
        return true;
    case kAudioUnitProperty_AudioChannelLayout: {
        if (isIOScope(scope))
            unit.GetIOElement(scope, element);
        // With a null destination the unit gives just the byte size and the writable flag; 0 means
        // it has no layout to offer.
        size = unit.GetAudioChannelLayout(scope, element, nullptr, writable);
        if (size == 0)
            result = kAudioUnitErr_InvalidProperty;
        return true;
    }
    case kAudioUnitProperty_SupportedChannelLayoutTags: {
        if (isIOScope(scope))
            unit.GetIOElement(scope, element);
        // The unit answers with a number of tags, not bytes, hence the multiplication below.
        const UInt32 tags = unit.GetChannelLayoutTags(scope, element, nullptr);
        if (tags == 0)
            result = kAudioUnitErr_InvalidProperty;
        size = tags * sizeof(AudioChannelLayoutTag);
        return true;
    }
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input) {
            result = kAudioUnitErr_InvalidScope;
            return true;
        }
        unit.GetInput(element);
        size = sizeof(AURenderCallbackStruct);
        writable = true;
        return true;
    case kAudioUnitProperty_HostCallbacks:
        result = globalOnly(scope);
        size = sizeof(HostCallbackInfo);
        writable = true;
        return true;
    default:
        return false;
    }
}

bool AUStandardProperties::get(AUBase& unit, AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, void* out, OSStatus& result) {
    result = noErr;
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        // The unique_ptr frees the document if SaveState fails or throws. On success release()
        // gives it up, and the caller that receives the pointer owns it.
        auto state = std::make_unique<PropertyList>();
        result = unit.SaveState(*state);
        if (result == noErr)
            store(out, state.release());
        return true;
    }
    case kAudioUnitProperty_ParameterList: {
        const AUElement* e = unit.GetScope(scope).GetElement(element);
        if (e) {
            // Writes every id the element holds, so out must have room for the count getInfo based
            // its size on.
            const auto ids = e->ParameterIDs();
            std::memcpy(out, ids.data(), ids.size() * sizeof(AudioUnitParameterID));
        }
        return true;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info{};
        result = unit.GetParameterInfo(scope, element, info);
        if (result == noErr)
            store(out, info);
        return true;
    }
    case kAudioUnitProperty_FastDispatch: {
        // Here the element argument is a method selector, cut to 16 bits, and not a bus number.
        void* method = AUDispatch::fastDispatch(static_cast<SInt16>(element));
        if (!method)
            result = kAudioUnitErr_InvalidProperty;
        else
            store(out, method);
        return true;
    }
    case kAudioUnitProperty_StreamFormat:
        store(out, unit.GetStreamFormat(scope, element));
        return true;
    case kAudioUnitProperty_ElementCount:
        store(out, unit.GetScope(scope).GetNumberOfElements());
        return true;
    case kAudioUnitProperty_Latency:
        store(out, unit.GetLatency());
        return true;
    case kAudioUnitProperty_TailTime:
        store(out, unit.GetTailTime());
        return true;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        const UInt32 pairs = unit.SupportedNumChannels(&table);
        // If the unit leaves table null, out is not written.
        if (table)
            std::memcpy(out, table, pairs * sizeof(AUChannelInfo));
        return true;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        store(out, unit.GetMaxFramesPerSlice());
        return true;
    case kAudioUnitProperty_ParameterValueStrings: {
        PropertyList* strings = nullptr;
        result = unit.GetParameterValueStrings(scope, element, &strings);
        if (result == noErr)
            store(out, strings);
        return true;
    }
    case kAudioUnitProperty_AudioChannelLayout: {
        bool writable = false;
        // The unit writes the layout directly into out. The writable flag is needed for the call
        // and then ignored.
        unit.GetAudioChannelLayout(scope, element, static_cast<AudioChannelLayout*>(out), writable);
        return true;
    }
    case kAudioUnitProperty_SupportedChannelLayoutTags:
        unit.GetChannelLayoutTags(scope, element, static_cast<AudioChannelLayoutTag*>(out));
        return true;
    case kAudioUnitProperty_SetRenderCallback:
        // The callback can be set but not read back, although getInfo describes its size.
        result = kAudioUnitErr_InvalidProperty;
        return true;
    case kAudioUnitProperty_HostCallbacks:
        store(out, unit.GetHostCallbacks());
        return true;
    default:
        return false;
    }
}

bool AUStandardProperties::set(AUBase& unit, AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, const void* data, UInt32 size, OSStatus& result) {
    result = noErr;
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        if ((result = globalOnly(scope)) != noErr)
            return true;
        PropertyList* state = nullptr;
        if (size < sizeof state) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        // data holds a pointer to the document, not the document itself. A null pointer is turned
        // down before it would be dereferenced.
        std::memcpy(&state, data, sizeof state);
        result = state ? unit.RestoreState(*state) : kAudioUnitErr_InvalidPropertyValue;
        return true;
    }
    case kAudioUnitProperty_StreamFormat: {
        if (scope != kAudioUnitScope_Global && !isIOScope(scope)) {
            result = kAudioUnitErr_InvalidScope;
            return true;
        }
        // Fetched before the change, because ChangeStreamFormat takes both the old and the new
        // format and the comparison below needs the old one.
        const AudioStreamBasicDescription previous = unit.GetStreamFormat(scope, element);
        if (size < sizeof(AudioStreamBasicDescription)) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        AudioStreamBasicDescription format;
        std::memcpy(&format, data, sizeof format);
        // The order decides which error the host sees: an unsupported format is reported as such
        // even where the format is not writable. A format equal byte for byte to the current one
        // succeeds without a change or a notification.
        if (!unit.ValidFormat(scope, element, format))
            result = kAudioUnitErr_FormatNotSupported;
        else if (!unit.StreamFormatWritable(scope, element))
            result = kAudioUnitErr_PropertyNotWritable;
        else if (std::memcmp(&previous, &format, sizeof format) != 0) {
            result = unit.ChangeStreamFormat(scope, element, previous, format);
            if (result == noErr)
                unit.PropertyChanged(id, scope, element);
        }
        return true;
    }
    case kAudioUnitProperty_ElementCount: {
        const UInt32 current = unit.GetScope(scope).GetNumberOfElements();
        UInt32 count = 0;
        if (size < sizeof count) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        std::memcpy(&count, data, sizeof count);
        // These tests run before the comparison with current, so even asking for the present count
        // fails on an initialised unit. Once they pass, an unchanged count succeeds without
        // calling SetBusCount.
        if (!unit.BusCountWritable(scope))
            result = kAudioUnitErr_PropertyNotWritable;
        else if (unit.IsInitialized())
            result = kAudioUnitErr_Initialized;
        else if (count > AUBase::kMaxBusCount)
            result = kAudioUnitErr_InvalidPropertyValue;
        else if (count != current) {
            result = unit.SetBusCount(scope, count);
            if (result == noErr)
                unit.PropertyChanged(id, scope, element);
        }
        return true;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if ((result = globalOnly(scope)) != noErr)
            return true;
        UInt32 frames = 0;
        // Data that is too short leaves frames at 0, so it is rejected by the same test as an
        // explicit zero.
        if (size >= sizeof frames)
            std::memcpy(&frames, data, sizeof frames);
        if (frames == 0) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        const UInt32 previous = unit.GetMaxFramesPerSlice();
        // The unit is called even when the value stays the same; only the notification depends on
        // a real change.
        result = unit.SetMaxFramesPerSlice(frames);
        if (result == noErr && frames != previous)
            unit.PropertyChanged(id, scope, element);
        return true;
    }
    case kAudioUnitProperty_AudioChannelLayout: {
        if (isIOScope(scope))
            unit.GetIOElement(scope, element);
        // The fixed part must be present before mNumberChannelDescriptions can be read from it;
        // the second size test then covers the descriptions that follow.
        if (size < audioChannelLayoutSize(0)) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        const auto* layout = static_cast<const AudioChannelLayout*>(data);
        // The count comes from the caller, so the sum is done in 64 bits. In 32 bits, 214748365
        // descriptions of 20 bytes would wrap round to 4 and pass the size test.
        const std::uint64_t needed = std::uint64_t(audioChannelLayoutSize(0)) +
                                     std::uint64_t(sizeof(AudioChannelDescription)) * layout->mNumberChannelDescriptions;
        if (size < needed) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        result = unit.SetAudioChannelLayout(scope, element, *layout);
        if (result == noErr)
            unit.PropertyChanged(id, scope, element);
        return true;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        if (scope != kAudioUnitScope_Input) {
            result = kAudioUnitErr_InvalidScope;
            return true;
        }
        // The bus is looked up before the size is tested, so a bad element is noticed ahead of
        // short data.
        AUInputElement& input = unit.GetInput(element);
        if (size < sizeof(AURenderCallbackStruct)) {
            result = kAudioUnitErr_InvalidPropertyValue;
            return true;
        }
        AURenderCallbackStruct callback;
        std::memcpy(&callback, data, sizeof callback);
        // A callback whose inputProc is null is stored like any other and makes the bus inactive.
        // The notification follows each successful set, with no comparison to the previous
        // callback.
        input.SetRenderCallback(callback);
        unit.PropertyChanged(id, scope, element);
        return true;
    }
    case kAudioUnitProperty_HostCallbacks:
        // The size is handed on with the data because no length is checked here, and no
        // PropertyChanged call follows.
        if ((result = globalOnly(scope)) == noErr)
            unit.SetHostCallbacks(data, size);
        return true;
    default:
        return false;
    }
}

} // namespace kestro::au
