/*
 * Small units that each show a host one particular behaviour: two separate buses, a parameter list
 * that changes while running, a refused initialization, a crash on construction, a stereo-only
 * format rule and a readout of the host's transport. They are independent of each other and share
 * just the channel tables and the helper that returns them. Most of the work is left to the base
 * classes, with overrides where a unit differs. The list changer keeps its state in more_, which
 * SetParameter writes and parameterList reads.
 */
#include "tests/bundles/VorbelHostTestAU/HostTestUnits.h"

#include "platform/au/AUConstants.h"

#include <cstdlib>
#include <cstring>

namespace kestro::hosttestau {

using namespace au;

namespace {

const AUChannelInfo kStereo[] = {{2, 2}};
// Any count on both sides of every bus.
const AUChannelInfo kAnyWidth[] = {{-2, -3}};

// Returns the number of rows whether or not the caller wants the table, so a null out can be used
// to ask for the count alone.
UInt32 table(const AUChannelInfo* t, UInt32 n, const AUChannelInfo** out) {
    if (out)
        *out = t;
    return n;
}

} // namespace

// --- two buses ----------------------------------------------------------------------------

HostTwoBus::HostTwoBus(AudioComponentInstance instance) : AUBase(instance, 2, 2) {}

UInt32 HostTwoBus::SupportedNumChannels(const AUChannelInfo** out) { return table(kAnyWidth, 1, out); }

// Each bus is pulled and copied on its own, input 0 to output 0 and input 1 to output 1.
OSStatus HostTwoBus::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) {
    for (UInt32 bus = 0; bus < 2; ++bus) {
        AudioBufferList& out = GetOutput(bus).PrepareBuffer(frames);
        // A failed pull silences this bus and moves on, so an unconnected input does not stop the
        // other bus or fail the render.
        if (PullInput(bus, flags, timeStamp, frames) != noErr) {
            for (UInt32 c = 0; c < out.mNumberBuffers; ++c)
                std::memset(out.mBuffers[c].mData, 0, frames * sizeof(Float32));
            continue;
        }
        AudioBufferList* in = GetInput(bus).BufferList();
        if (in)
            AUEffectBase::CopyBuffers(*in, out, frames);
    }
    return noErr;
}

// --- parameter list changer -------------------------------------------------------------------

HostListChanger::HostListChanger(AudioComponentInstance instance) : AUEffectBase(instance) {}

void HostListChanger::PostConstructor() {
    AUEffectBase::PostConstructor();
    // These go straight to the element and not through SetParameter, so no list change is
    // announced during construction. kC has a value from the start even while it is missing from
    // the list.
    GlobalElement().SetParameter(kA, 0.25f);
    GlobalElement().SetParameter(kB, 0.5f);
    GlobalElement().SetParameter(kPages, 0.0f);
    GlobalElement().SetParameter(kC, 0.75f);
}

bool HostListChanger::parameterList(AudioUnitScope scope, AudioUnitElement element,
                                    std::vector<AudioUnitParameterID>& out) {
    if (scope != kAudioUnitScope_Global || element != 0)
        return false;
    // The fourth id appears only while more_ is set; the order of the other three stays the same.
    out = {kA, kB, kPages};
    if (more_.load())
        out.push_back(kC);
    return true;
}

UInt32 HostListChanger::SupportedNumChannels(const AUChannelInfo** out) { return table(kStereo, 1, out); }

OSStatus HostListChanger::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                           AudioUnitParameterInfo& info) {
    // kC is described even while it is unlisted, since this does not look at more_.
    const char* name = id == kA ? "A" : id == kB ? "B" : id == kC ? "C" : id == kPages ? "Pages" : nullptr;
    if (scope != kAudioUnitScope_Global || !name)
        return kAudioUnitErr_InvalidParameter;
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    return noErr;
}

OSStatus HostListChanger::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       Float32 value, UInt32 bufferOffset) {
    if (scope == kAudioUnitScope_Global && id == kPages) {
        const bool more = value >= 0.5f;
        // The base class stores the value first, so a failed set leaves the list unchanged.
        const OSStatus r = AUEffectBase::SetParameter(id, scope, element, value, bufferOffset);
        // The exchange stores the new state and returns the old one, so equal values mean the list
        // did not change. Going from 0 to 0.7 announces a change; going on to 0.9 does not.
        if (r != noErr || more == more_.exchange(more))
            return r;
        PropertyChanged(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
        return noErr;
    }
    return AUEffectBase::SetParameter(id, scope, element, value, bufferOffset);
}

// --- refuser, aborter, stereo only -------------------------------------------------------------------

UInt32 HostRefuser::SupportedNumChannels(const AUChannelInfo** out) { return table(kStereo, 1, out); }
// Construction and property queries can still work; the refusal comes when the host initializes
// the unit.
OSStatus HostRefuser::Initialize() { return kAudioUnitErr_Unauthorized; }

// Ends the whole process, so a host that creates this unit in its own process goes down with it.
HostAborter::HostAborter(AudioComponentInstance instance) : AUEffectBase(instance) { std::abort(); }

std::atomic<int> HostStereoOnly::inputTrials{0};

bool HostStereoOnly::ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                                 const AudioStreamBasicDescription& format) {
    // Counted before the verdict, so refused formats are included. The counter is static and adds
    // up over all instances in the process.
    if (scope == kAudioUnitScope_Input)
        ++inputTrials;
    return format.mChannelsPerFrame == 2 && AUEffectBase::ValidFormat(scope, element, format);
}

// --- transport ---------------------------------------------------------------------------------------

UInt32 HostTransport::SupportedNumChannels(const AUChannelInfo** out) { return table(kStereo, 1, out); }

OSStatus HostTransport::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&,
                                           AudioBufferList& output, UInt32 frames) {
    // Zeroed because the results of the host calls are not checked: a value the host does not
    // supply comes out as silence.
    UInt32 toNextBeat = 0, denominator = 0;
    Float32 numerator = 0;
    Float64 downbeat = 0, beat = 0, tempo = 0;
    CallHostMusicalTimeLocation(&toNextBeat, &numerator, &denominator, &downbeat);
    CallHostBeatAndTempo(&beat, &tempo);
    // The transport is written as constant sample values, channel 0 holding the samples to the
    // next beat and channel 1 the tempo. At a tempo of 120, each sample in channel 1 is 120.0, far
    // outside the normal audio range.
    const Float32 values[2] = {static_cast<Float32>(toNextBeat), static_cast<Float32>(tempo)};
    for (UInt32 c = 0; c < output.mNumberBuffers && c < 2; ++c) {
        auto* out = static_cast<Float32*>(output.mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            out[i] = values[c];
    }
    return noErr;
}

} // namespace kestro::hosttestau
