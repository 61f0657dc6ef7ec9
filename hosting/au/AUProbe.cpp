// The channel rules turn each declared {in, out} pair of a unit's channel
// table into records: fixed pairs become records at once, wildcard sides
// (-1 any, -n up to n, -2 with the other side) are tried on the open unit
// by setting the stream formats it must accept or refuse. Formats set for
// one trial are not undone before the next.

#include "hosting/au/AUProbe.h"

#include "platform/au/AUConstants.h"
#include "platform/au/PropertyList.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/log/TraceLog.h"

#include <memory>

namespace kestro {

using namespace au;

namespace {
namespace auprobe {

// Takes ownership of the name and deletes it on every path, so a caller must not use or delete it
// afterwards. A null name or one that is not a string gives an empty text.
std::string textOfName(PropertyList* name) {
    std::unique_ptr<PropertyList> owned(name);
    if (!owned || !owned->is(PropertyList::Kind::String))
        return {};
    std::string text = owned->asString();
    // As converted into a 256-byte buffer.
    if (text.size() > 255)
        text.resize(255);
    return text;
}

// A negative side runs through the standard counts while the other stays fixed: (-1, 2) gives (1,
// 2), (2, 2), (4, 2) up to (32, 2). With both sides negative they move together, giving the nine
// equal pairs (1, 1) to (32, 32) and not every combination.
std::vector<std::pair<int, int>> pairsFor(int a, int b) {
    std::vector<std::pair<int, int>> out;
    for (int n : AUProbe::standardCounts())
        out.emplace_back(a < 0 ? n : a, b < 0 ? n : b);
    return out;
}

} // namespace auprobe
} // namespace

const std::vector<int>& AUProbe::standardCounts() {
    static const std::vector<int> counts = {1, 2, 4, 6, 8, 10, 16, 24, 32};
    return counts;
}

std::string AUProbe::nameOf(AudioComponent component) {
    PropertyList* name = nullptr;
    if (AudioComponentCopyName(component, &name) != noErr)
        return {};
    return auprobe::textOfName(name);
}

void AUProbe::findComponents(std::uint32_t type, std::vector<AUComponentEntry>& out) {
    // A zero in the search description matches anything, so only the type restricts the search.
    // Passing the previous component back in continues the enumeration after it.
    AudioComponentDescription search{type, 0, 0, 0, 0};
    for (AudioComponent c = AudioComponentFindNext(nullptr, &search); c; c = AudioComponentFindNext(c, &search)) {
        AudioComponentDescription d{};
        if (AudioComponentGetDescription(c, &d) != noErr)
            continue;
        PropertyList* name = nullptr;
        if (AudioComponentCopyName(c, &name) != noErr || !name) {
            delete name;
            continue;
        }
        std::string manufacturer, unit;
        // textOfName has taken the name over at this point, so leaving the loop body early at the
        // version check below leaks nothing.
        splitAUName(auprobe::textOfName(name), manufacturer, unit);
        UInt32 version = 0;
        if (AudioComponentGetVersion(c, &version) != noErr)
            continue;
        out.push_back({d.componentManufacturer, d.componentType, d.componentSubType, version, manufacturer});
    }
}

std::vector<AUComponentEntry> AUProbe::findAllComponents() {
    std::vector<AUComponentEntry> out;
    for (std::uint32_t type : auEnumeratedTypes())
        findComponents(type, out);
    return out;
}

void AUProbe::tryChannelConfigs(AudioUnit unit, const AUInfo& common, const std::vector<std::pair<int, int>>& pairs,
                                std::vector<AUInfo>& out) {
    // The samples are not interleaved, so the byte sizes describe a single channel and stay at 4
    // for any channel count. Only mChannelsPerFrame changes between trials.
    AudioStreamBasicDescription format{};
    format.mSampleRate = 44100.0;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsCanonicalNonInterleaved;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mBitsPerChannel = 32;
    for (const auto& [a, b] : pairs) {
        bool ok = true;
        // A side of 0 has no format to set and counts as accepted, so (0, 2) is decided by the
        // output alone. The output is tried only when the input was accepted, and a pair becomes a
        // record only if no call failed.
        if (a > 0) {
            format.mChannelsPerFrame = static_cast<UInt32>(a);
            ok = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                      sizeof format) == noErr;
        }
        if (b > 0 && ok) {
            format.mChannelsPerFrame = static_cast<UInt32>(b);
            ok = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                      sizeof format) == noErr;
        }
        if (ok) {
            AUInfo r = common;
            r.ins = a;
            r.outs = b;
            out.push_back(r);
        }
    }
}

void AUProbe::applyChannelRule(AudioUnit unit, const AUInfo& common, int in, int out, std::vector<AUInfo>& records) {
    auto record = [&](int a, int b) {
        AUInfo r = common;
        r.ins = a;
        r.outs = b;
        records.push_back(r);
    };
    auto tryPairs = [&](const std::vector<std::pair<int, int>>& pairs) {
        tryChannelConfigs(unit, common, pairs, records);
    };
    // For a side of -3 or below these are the upper bounds: in -8 makes n 8, meaning 1 to 8
    // channels. For the other values of a side the branches below do not use them.
    const int n = -in, m = -out;
    std::vector<std::pair<int, int>> pairs;
    if (in == -2) {
        if (out == -1)
            tryPairs(auprobe::pairsFor(-1, -1));
        else if (out >= 1)
            record(-2, out);
        else if (out <= -3)
            record(99999, 99999);
    } else if (in == -1) {
        if (out == -1 || out == -2)
            tryPairs(auprobe::pairsFor(-1, -1));
        else if (out >= 1)
            tryPairs(auprobe::pairsFor(-1, out));
        else if (out <= -3) {
            // Outputs run from 1 to the bound and inputs through the standard counts, so (-1, -4)
            // makes 4 times 9, that is 36 trials.
            for (int k = 1; k <= m; ++k)
                for (int c : standardCounts())
                    pairs.emplace_back(c, k);
            tryPairs(pairs);
        }
    } else if (in <= -3) {
        if (out >= 1) {
            // The declared output stays fixed while each input count up to the bound is tried:
            // (-4, 2) gives (1, 2), (2, 2), (3, 2) and (4, 2).
            for (int i = 1; i <= n; ++i)
                pairs.emplace_back(i, out);
            tryPairs(pairs);
        } else if (out == -1) {
            for (int i = 1; i <= n; ++i)
                for (int c : standardCounts())
                    pairs.emplace_back(i, c);
            tryPairs(pairs);
        } else if (out <= -3) {
            // Large equal bounds in steps of four are thinned out, since every trial is a call or
            // two into the unit. For (-64, -64) this makes 32 times 32 pairs plus 8 times 8 from
            // 36 to 64, together 1088 where the full square has 4096. Smaller or unequal bounds
            // take the full grid below, so (-8, -8) makes 64.
            if (n == m && n % 4 == 0 && n >= 36) {
                for (int i = 1; i <= 32; ++i)
                    for (int k = 1; k <= 32; ++k)
                        pairs.emplace_back(i, k);
                for (int i = 36; i <= n; i += 4)
                    for (int k = 36; k <= n; k += 4)
                        pairs.emplace_back(i, k);
            } else {
                for (int i = 1; i <= n; ++i)
                    for (int k = 1; k <= m; ++k)
                        pairs.emplace_back(i, k);
            }
            tryPairs(pairs);
        }
    } else if (out == -1) {
        // The branches above have taken every negative input, so in is 0 or more from here on and
        // is passed through as a fixed count.
        tryPairs(auprobe::pairsFor(in, -1));
    } else if (out <= -3) {
        for (int k = 1; k <= m; ++k)
            pairs.emplace_back(in, k);
        tryPairs(pairs);
    } else if (in == 0) {
        // Without inputs, -2 is tried as one and as two outputs. The pair (0, 0) makes no record.
        if (out == -2)
            tryPairs({{0, 1}, {0, 2}});
        else if (out >= 1)
            record(0, out);
    } else {
        record(in, out);  // in >= 1 and out -2, 0 or more
    }
}

void AUProbe::probeComponent(AudioComponent component, std::vector<AUInfo>& out) {
    PropertyList* name = nullptr;
    AudioComponentCopyName(component, &name);
    AudioComponentDescription d{};
    AudioComponentGetDescription(component, &d);
    if (!name)
        return;
    AUInfo common;
    splitAUName(auprobe::textOfName(name), common.manufacturerName, common.unitName);
    common.category = auCategoryOf(d.componentType);
    TraceLog::info(common.unitName + " by " + common.manufacturerName + " begin");
    UInt32 version = 0;
    if (AudioComponentGetVersion(component, &version) != noErr)
        version = 0;
    common.key = d.componentSubType;
    common.version = version;
    common.type = d.componentType;
    common.subtype = d.componentSubType;
    common.manufacturer = d.componentManufacturer;

    // The instance is opened only after the names and codes are in common, and the early returns
    // all come before it is open. From here every path must reach the dispose call at the end.
    AudioComponentInstance unit = nullptr;
    if (AudioComponentInstanceNew(component, &unit) != noErr || !unit) {
        TraceLog::error("OpenAComponent/AudioComponentInstanceNew FAILED!!!");
        return;
    }
    // Collected apart from out, which may already hold other components' records: multiConfig
    // below depends on the number found for this component alone.
    std::vector<AUInfo> records;
    UInt32 size = 0;
    // With a null buffer the call reports only the size of the channel table. The table is read in
    // a second call, once there is room for it.
    const OSStatus asked = AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels,
                                                kAudioUnitScope_Global, 0, nullptr, &size);
    if (asked == noErr && size >= sizeof(AUChannelInfo)) {
        // The division drops an incomplete last entry. If the read then fails, the table is
        // cleared, no rule is applied and the component adds no records.
        std::vector<AUChannelInfo> table(size / sizeof(AUChannelInfo));
        UInt32 got = static_cast<UInt32>(table.size() * sizeof(AUChannelInfo));
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                 table.data(), &got) != noErr)
            table.clear();
        // The unit's answer is trusted for no more than it wrote.
        table.resize(std::min<std::size_t>(table.size(), got / sizeof(AUChannelInfo)));
        for (std::size_t i = 0; i < table.size(); ++i) {
            applyChannelRule(unit, common, table[i].inChannels, table[i].outChannels, records);
            TraceLog::info("infos[ " + std::to_string(i) + "] ins: " + std::to_string(table[i].inChannels) +
                           " outs: " + std::to_string(table[i].outChannels));
        }
    } else if (d.componentType == kAudioUnitType_MIDIProcessor) {
        // The counts keep their default of 0 in and 0 out, and no format is tried.
        AUInfo r = common;
        records.push_back(r);
    } else if (d.componentType == kAudioUnitType_MusicDevice) {
        TraceLog::info("not implemented for MusicDevice, take current streamformat");
        // Reads the channel count the unit currently has on element 0 of a scope. A failed read is
        // logged and gives 0, which stands as it is for inputs but is replaced by 2 for outputs.
        auto channels = [&](AudioUnitScope scope, const char* error) {
            AudioStreamBasicDescription f{};
            UInt32 fs = sizeof f;
            if (AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, &fs) != noErr) {
                TraceLog::error(error);
                return 0;
            }
            return static_cast<int>(f.mChannelsPerFrame);
        };
        const int ins = channels(kAudioUnitScope_Input, "AudioUnitGetProperty input kAudioUnitProperty_StreamFormat failed");
        int outs =
            channels(kAudioUnitScope_Output, "AudioUnitGetProperty output kAudioUnitProperty_StreamFormat failed");
        if (outs == 0) {
            TraceLog::error("numOuts is still 0! what the @?!#!@#, forcing it to 2");
            outs = 2;
        }
        AUInfo r = common;
        r.ins = ins;
        r.outs = outs;
        records.push_back(r);
    } else {
        TraceLog::info("not implemented -> pairs of anything");
        // A unit without a channel table gets only the nine equal pairs tried, such as (2, 2), and
        // never an unequal one such as (1, 2).
        tryChannelConfigs(unit, common, auprobe::pairsFor(-1, -1), records);
    }
    // Exactly one record leaves the flag false, and two or more set it on all of them; the
    // catalogue adds channel counts to names and palette paths only when it is set.
    for (AUInfo& r : records)
        r.multiConfig = records.size() != 1;
    out.insert(out.end(), records.begin(), records.end());
    AudioComponentInstanceDispose(unit);
    TraceLog::info(common.unitName + " by " + common.manufacturerName + " ok");
}

} // namespace kestro
