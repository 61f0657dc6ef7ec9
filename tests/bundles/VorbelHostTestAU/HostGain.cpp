/*
 * Scales audio by a gain parameter and answers property queries for presets, a view description
 * and value strings from small constant tables. Parameter values live in the global element:
 * PostConstructor seeds them, selecting a preset through SetProperty rewrites the gain, and
 * ProcessBufferLists reads that gain once per block. The part scope is separate, with a single
 * level held in partLevel_ and reached through parameterList, partInfo and partValue. Lists and
 * strings go out as newly allocated PropertyList pointers that this code does not keep. Properties
 * not handled here pass on to AUEffectBase.
 */
#include "tests/bundles/VorbelHostTestAU/HostTestUnits.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUHostingTypes.h"
#include "platform/au/PropertyList.h"

#include <cstdio>
#include <cstring>

namespace kestro::hosttestau {

using namespace au;

namespace {

const AUChannelInfo kGainChannels[] = {{1, 1}, {2, 2}};
// A position in this list is a value of the indexed parameter, so its length must agree with the 0
// to 3 range in GetParameterInfo and with the clamp in GetProperty.
const char* const kColours[] = {"Dark", "Warm", "Clear", "Bright"};
struct Preset {
    const char* name;
    Float32 gain;
};
// The index is the preset number a host sees. The count 3 is written out again in GetProperty and
// SetProperty, so a new row means changing those too.
const Preset kPresets[] = {{"Soft", 0.5f}, {"Unity", 1.0f}, {"Loud", 1.5f}};

// Copies at most one byte less than the name field holds and leaves the last byte alone, so info
// must arrive zeroed for a long name to be terminated. The flags are assigned rather than added,
// so extra flags have to be set after this call, as kColour does.
void fill(AudioUnitParameterInfo& info, const char* name, AudioUnitParameterUnit unit, Float32 lo, Float32 hi,
          Float32 def) {
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.unit = unit;
    info.minValue = lo;
    info.maxValue = hi;
    info.defaultValue = def;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
}

} // namespace

HostGain::HostGain(AudioComponentInstance instance) : AUEffectBase(instance) {}

void HostGain::PostConstructor() {
    AUEffectBase::PostConstructor();
    // Listed in this order on purpose: ids are not sorted.
    GlobalElement().SetParameter(kGain, 1.0f);
    GlobalElement().SetParameter(kColour, 0.0f);
    GlobalElement().SetParameter(kUnused, 0.0f);
}

// Rates above 100000 Hz are turned down before the base class sets anything up: 96000 passes,
// 192000 fails.
OSStatus HostGain::Initialize() {
    if (GetStreamFormat(kAudioUnitScope_Output, 0).mSampleRate > 100000.0)
        return kAudioUnitErr_FormatNotSupported;
    return AUEffectBase::Initialize();
}

UInt32 HostGain::SupportedNumChannels(const AUChannelInfo** out) {
    if (out)
        *out = kGainChannels;
    return 2;
}

OSStatus HostGain::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) {
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidParameter;
    // The defaults given here repeat the values PostConstructor stores, so the two places have to
    // change together.
    switch (id) {
    case kGain:
        fill(info, "Gain", kAudioUnitParameterUnit_LinearGain, 0.0f, 2.0f, 1.0f);
        return noErr;
    case kColour:
        fill(info, "Colour", kAudioUnitParameterUnit_Indexed, 0.0f, 3.0f, 0.0f);
        info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
        return noErr;
    case kUnused:
        fill(info, "unused", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.0f);
        return noErr;
    default:
        return kAudioUnitErr_InvalidParameter;
    }
}

// With a null out this only tells the caller whether the parameter has strings, and allocates
// nothing. Otherwise the array follows the order of kColours, so entry 2, "Clear", names the value
// 2.
OSStatus HostGain::GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, PropertyList** out) {
    if (scope != kAudioUnitScope_Global || id != kColour)
        return kAudioUnitErr_InvalidProperty;
    if (out) {
        *out = new PropertyList(PropertyList::array());
        for (const char* c : kColours)
            (*out)->append(PropertyList::string(c));
    }
    return noErr;
}

// The sizes must match what GetProperty copies for the same id. For the preset list that is the
// size of one pointer, not of the list it points to.
OSStatus HostGain::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   UInt32& outDataSize, bool& outWritable) {
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_FactoryPresets:
            outDataSize = sizeof(PropertyList*);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_PresentPreset:
            outDataSize = sizeof(AUPreset);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_ParameterStringFromValue:
            outDataSize = sizeof(AudioUnitParameterStringFromValue);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_CocoaUI:
            outDataSize = sizeof(AudioUnitCocoaViewInfo);
            outWritable = false;
            return noErr;
        default:
            break;
        }
    }
    return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus HostGain::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               void* outData) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_FactoryPresets) {
        // Each query builds a new array of number and name dictionaries; the caller's memory
        // receives the pointer, not the contents.
        auto* list = new PropertyList(PropertyList::array());
        for (std::size_t i = 0; i < 3; ++i) {
            PropertyList p = PropertyList::dictionary();
            p.set(kAUPresetNumberKey, PropertyList::integer(static_cast<std::int64_t>(i)));
            p.set(kAUPresetNameKey, PropertyList::string(kPresets[i].name));
            list->append(std::move(p));
        }
        std::memcpy(outData, &list, sizeof list);
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_CocoaUI) {
        // The view factory is a function of this bundle.
        AudioUnitCocoaViewInfo info{new PropertyList(PropertyList::string("file:///VorbelHostTestAU.component")),
                                    {new PropertyList(PropertyList::string("HostGainViewFactory"))}};
        std::memcpy(outData, &info, sizeof info);
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_PresentPreset) {
        // The range test guards the table index. A preset_ outside 0 to 2 takes its name from the
        // base class instead.
        AUPreset p{preset_, new PropertyList(PropertyList::string(
                                preset_ >= 0 && preset_ < 3 ? kPresets[preset_].name : PresentPresetName()))};
        std::memcpy(outData, &p, sizeof p);
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_ParameterStringFromValue) {
        AudioUnitParameterStringFromValue q{};
        // This property works in both directions: the caller's struct carries the question in, so
        // it is read before the answer is written back over it.
        std::memcpy(&q, outData, sizeof q);
        if (q.inParamID != kColour)
            return kAudioUnitErr_InvalidParameter;
        // A null inValue asks about the current value. The number is clamped to the table and then
        // truncated: 2.7 gives index 2 and "Colour Clear", while 5 gives index 3 and "Colour
        // Bright".
        const Float32 v = q.inValue ? *q.inValue : GlobalElement().GetParameter(kColour);
        const int index = v < 0 ? 0 : v > 3 ? 3 : static_cast<int>(v);
        q.outString = new PropertyList(PropertyList::string(std::string("Colour ") + kColours[index]));
        std::memcpy(outData, &q, sizeof q);
        return noErr;
    }
    return AUEffectBase::GetProperty(id, scope, element, outData);
}

OSStatus HostGain::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               const void* inData, UInt32 inDataSize) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_PresentPreset) {
        // The size is checked before the copy, and the number before any state changes, so a
        // refused request leaves both the preset and the gain as they were. Only the number
        // counts; the name passed in is not read.
        if (inDataSize < sizeof(AUPreset))
            return kAudio_ParamError;
        AUPreset p{};
        std::memcpy(&p, inData, sizeof p);
        if (p.presetNumber < 0 || p.presetNumber >= 3)
            return kAudioUnitErr_InvalidPropertyValue;
        preset_ = p.presetNumber;
        // Choosing preset 2 sets the gain to 1.5. The value is in place before the change is
        // announced, so a listener that reads back at once sees the new preset.
        GlobalElement().SetParameter(kGain, kPresets[preset_].gain);
        PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
        return noErr;
    }
    return AUEffectBase::SetProperty(id, scope, element, inData, inDataSize);
}

// The result says whether this unit answers for the scope itself; on false the lookup falls back
// to the base tables. Part elements other than 0 return true with an empty list, which is an
// answer of no parameters and not a refusal.
bool HostGain::parameterList(AudioUnitScope scope, AudioUnitElement element, std::vector<AudioUnitParameterID>& out) {
    if (scope == kAudioUnitScope_Global && element == 0) {
        out = {kGain, kColour, kUnused};
        return true;
    }
    if (scope == kAudioUnitScope_Part) {
        out.clear();
        if (element == 0)
            out.push_back(kPartLevel);
        return true;
    }
    return false;
}

OSStatus HostGain::partInfo(AudioUnitElement, AudioUnitParameterID id, AudioUnitParameterInfo& info) {
    if (id != kPartLevel)
        return kAudioUnitErr_InvalidParameter;
    fill(info, "Level", kAudioUnitParameterUnit_Decibels, -40.0f, 0.0f, 0.0f);
    return noErr;
}

// Serves reads and writes, chosen by which pointer is not null. The read comes first, so a call
// passing both would get the old level back.
OSStatus HostGain::partValue(AudioUnitElement element, AudioUnitParameterID id, Float32* get, const Float32* set) {
    if (element != 0 || id != kPartLevel)
        return kAudioUnitErr_InvalidParameter;
    if (get)
        *get = partLevel_.load();
    if (set)
        partLevel_.store(*set);
    return noErr;
}

OSStatus HostGain::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& input,
                                      AudioBufferList& output, UInt32 frames) {
    // Read once, so the gain is constant across the block and a change takes effect at the next
    // one.
    const Float32 gain = GlobalElement().GetParameter(kGain);
    // Stops at the smaller buffer count of the two lists, so neither is indexed past its end.
    for (UInt32 c = 0; c < input.mNumberBuffers && c < output.mNumberBuffers; ++c) {
        const auto* in = static_cast<const Float32*>(input.mBuffers[c].mData);
        auto* out = static_cast<Float32*>(output.mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            out[i] = in[i] * gain;
    }
    return noErr;
}

} // namespace kestro::hosttestau
