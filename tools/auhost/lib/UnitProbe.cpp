/*
 * Asks an opened unit about itself and writes the answers as lines of text. Each helper appends
 * its own section to one string that the report call passes along in a fixed order, and a refused
 * query becomes part of the text or is left out instead of stopping the report. The last section
 * sends requests that a unit is expected to refuse, some of them attempts to set a format or a
 * limit, so it comes after the sections that read those values.
 */
#include "tools/auhost/lib/UnitProbe.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/FourCC.h"
#include "platform/au/PropertyList.h"
#include "tools/auhost/lib/UnitSession.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kestro::auhost {

using namespace au;

namespace {

// Declared apart from its definition because the attribute cannot follow the parameter list of a
// definition. It makes the compiler check the arguments against the format text.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // A piece longer than 511 characters is cut there, as vsnprintf keeps the text and its
    // terminator within the buffer. Long lines are therefore built from several short calls.
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

const char* scopeName(AudioUnitScope s) {
    switch (s) {
    case kAudioUnitScope_Global: return "global";
    case kAudioUnitScope_Input: return "input";
    case kAudioUnitScope_Output: return "output";
    default: return "other";
    }
}

void describeBuses(UnitSession& s, std::string& out) {
    AudioUnit u = s.unit().unit();
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        UInt32 count = 0;
        s.unit().get(kAudioUnitProperty_ElementCount, scope, 0, count);
        Boolean writable = 0;
        // Only the writable flag is wanted here, so the size is passed as null.
        AudioUnitGetPropertyInfo(u, kAudioUnitProperty_ElementCount, scope, 0, nullptr, &writable);
        out += format("%s buses: %u%s\n", scopeName(scope), count, writable ? " (writable)" : "");
        for (UInt32 e = 0; e < count; ++e) {
            AudioStreamBasicDescription f{};
            // A bus whose format cannot be read gets no line, while the count printed above still
            // includes it.
            if (s.unit().get(kAudioUnitProperty_StreamFormat, scope, e, f) == noErr)
                out += format("  %s %u: %g Hz, %u channels, format %s flags %u, %u bits\n", scopeName(scope), e,
                              f.mSampleRate, f.mChannelsPerFrame, fourCCText(f.mFormatID).c_str(), f.mFormatFlags,
                              f.mBitsPerChannel);
        }
    }
}

void describeChannels(UnitSession& s, std::string& out) {
    AudioUnit u = s.unit().unit();
    UInt32 size = 0;
    // The size is asked for first because the table has no fixed length. A unit without one is
    // reported with its status code, which tells a missing table from an empty one.
    const OSStatus status =
        AudioUnitGetPropertyInfo(u, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size, nullptr);
    if (status != noErr) {
        out += "channel table: none (" + UnitSession::statusText(status) + ")\n";
        return;
    }
    // The size is in bytes, so it is divided by the entry size: 12 bytes of 4-byte entries make
    // three pairs. Negative channel counts are printed as the unit reports them.
    std::vector<AUChannelInfo> table(size / sizeof(AUChannelInfo));
    AudioUnitGetProperty(u, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, table.data(), &size);
    out += "channel table:";
    for (const auto& pair : table)
        out += format(" {%d,%d}", pair.inChannels, pair.outChannels);
    out += "\n";
}

void describeTiming(UnitSession& s, std::string& out) {
    UInt32 frames = 0;
    s.unit().get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames);
    out += format("maximum frames: %u\n", frames);
    Float64 seconds = 0;
    // A latency that cannot be read gives no line at all, unlike the tail below, whose line is
    // printed either way.
    if (s.unit().get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, seconds) == noErr)
        out += format("latency: %g s\n", seconds);
    const OSStatus tail = s.unit().get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, seconds);
    out += tail == noErr ? format("tail: %g s\n", seconds) : "tail: none (" + UnitSession::statusText(tail) + ")\n";
}

void describeParameters(UnitSession& s, std::string& out) {
    const auto params = s.parameters();
    out += format("parameters: %zu\n", params.size());
    for (const auto& p : params) {
        AudioUnitParameterInfo info{};
        // The parameter's id goes in the place of the element number, which is how this property
        // selects the parameter.
        s.unit().get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, p.id, info);
        // With this flag set the string belongs to the caller and has to be released here. The
        // line below uses the name the session has already copied, so nothing refers to the string
        // afterwards.
        if (info.cfNameString && (info.flags & kAudioUnitParameterFlag_CFNameRelease))
            delete info.cfNameString;
        out += format("  %u \"%s\" unit %u range %g..%g default %g flags 0x%08x value %g\n", p.id, p.name.c_str(),
                      info.unit, info.minValue, info.maxValue, info.defaultValue, info.flags, p.value);
    }
}

void describeProperties(UnitSession& s, std::string& out) {
    // The ids are asked for in this fixed order in every scope, so reports of two units can be
    // compared line by line. A property whose id is not listed does not appear.
    static const AudioUnitPropertyID kIds[] = {0,  2,  3,  4,  5,  8,  11, 12, 13, 14, 16, 19,   20,   21,   23,
                                               24, 27, 28, 29, 30, 31, 32, 36, 37, 46, 47, 48, 1000, 1006, 9000,
                                               64000, 64001};
    out += "properties:\n";
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        std::string line;
        for (AudioUnitPropertyID id : kIds) {
            UInt32 size = 0;
            Boolean writable = 0;
            // Only size and access are asked for, no value is read. A writable property 14 of 4
            // bytes would print as 14:4w.
            if (AudioUnitGetPropertyInfo(s.unit().unit(), id, scope, 0, &size, &writable) == noErr)
                line += format(" %u:%u%s", id, size, writable ? "w" : "");
        }
        out += format("  %s:%s\n", scopeName(scope), line.empty() ? " none" : line.c_str());
    }
}

// The channel layout tags each scope offers, and the layout it reports for
// element 0.
void describeLayouts(UnitSession& s, std::string& out) {
    AudioUnit u = s.unit().unit();
    out += "channel layouts:\n";
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        std::string line;
        UInt32 size = 0;
        if (AudioUnitGetPropertyInfo(u, kAudioUnitProperty_SupportedChannelLayoutTags, scope, 0, &size, nullptr) ==
                noErr &&
            size > 0) {
            // The tag list is as long as the unit says, and the size check above keeps an empty
            // vector's pointer from being passed on.
            std::vector<AudioChannelLayoutTag> tags(size / sizeof(AudioChannelLayoutTag));
            if (AudioUnitGetProperty(u, kAudioUnitProperty_SupportedChannelLayoutTags, scope, 0, tags.data(),
                                     &size) == noErr)
                for (AudioChannelLayoutTag tag : tags)
                    line += format(" %u", tag);
        }
        if (line.empty())
            line = " none";
        UInt32 layoutSize = 0;
        if (AudioUnitGetPropertyInfo(u, kAudioUnitProperty_AudioChannelLayout, scope, 0, &layoutSize, nullptr) ==
                noErr &&
            layoutSize >= offsetof(AudioChannelLayout, mChannelDescriptions)) {
            // A layout varies in length with its channel descriptions, so it is fetched as raw
            // bytes. The size check makes sure the fixed fields are there, and the tag is copied
            // out of the front with memcpy because a byte buffer must not be read through a layout
            // pointer.
            std::vector<std::uint8_t> bytes(layoutSize);
            if (AudioUnitGetProperty(u, kAudioUnitProperty_AudioChannelLayout, scope, 0, bytes.data(), &layoutSize) ==
                noErr) {
                AudioChannelLayoutTag tag = 0;
                std::memcpy(&tag, bytes.data(), sizeof tag);
                line += format(" (layout of element 0: tag %u, %u bytes)", tag, layoutSize);
            }
        }
        out += format("  %s tags:%s\n", scopeName(scope), line.c_str());
    }
}

void describeErrors(UnitSession& s, std::string& out) {
    AudioUnit u = s.unit().unit();
    UInt32 size = 0;
    Float32 value = 0;
    struct Probe {
        const char* what;
        OSStatus status;
    };
    // Starts from the canonical stereo format and changes only the sample type and bit depth,
    // leaving the other fields at their canonical values.
    AudioStreamBasicDescription badFormat = AUIOElement::CanonicalFormat(44100.0, 2);
    badFormat.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    badFormat.mBitsPerChannel = 24;
    const UInt32 noFrames = 0;
    // Both stay zeroed: the stamp marks no time field as valid and the list holds no buffers. A
    // unit is expected to turn the call down before it looks at either.
    AudioTimeStamp stamp{};
    AudioBufferList list{};
    // The requests run while this array is being filled, in the order written, and their results
    // are printed afterwards. The shared size and value are only places for answers and are not
    // reported.
    const Probe probes[] = {
        {"stream format in scope 7",
         AudioUnitGetPropertyInfo(u, kAudioUnitProperty_StreamFormat, 7, 0, &size, nullptr)},
        {"stream format of output 99",
         AudioUnitGetPropertyInfo(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 99, &size, nullptr)},
        {"property 77777", AudioUnitGetPropertyInfo(u, 77777, kAudioUnitScope_Global, 0, &size, nullptr)},
        {"parameter 99999", AudioUnitGetParameter(u, 99999, kAudioUnitScope_Global, 0, &value)},
        {"24-bit integer output format",
         AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &badFormat,
                              sizeof badFormat)},
        {"maximum frames 0",
         AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &noFrames,
                              sizeof noFrames)},
        {"render before initialise", AudioUnitRender(u, nullptr, &stamp, 0, 0, &list)},
    };
    out += "errors:\n";
    for (const auto& p : probes)
        out += format("  %s: %s\n", p.what, UnitSession::statusText(p.status).c_str());
}

} // namespace

// The session must have been opened successfully, since its unit is used without a check. It must
// not have been prepared, or the probe that renders before initialisation would reach an
// initialised unit.
std::string UnitProbe::report(UnitSession& s) {
    const AudioComponentDescription& d = s.unit().description();
    std::string out = format("unit: %s (%s:%s:%s)\n", s.unitName().c_str(), fourCCText(d.componentType).c_str(),
                             fourCCText(d.componentSubType).c_str(), fourCCText(d.componentManufacturer).c_str());
    out += "opened through: " + s.openedThrough() + "\n";
    describeBuses(s, out);
    describeChannels(s, out);
    describeTiming(s, out);
    describeParameters(s, out);
    describeProperties(s, out);
    describeLayouts(s, out);
    describeErrors(s, out);
    return out;
}

} // namespace kestro::auhost
