// The probe of one plug-in library. Channel configurations are found by
// offering speaker arrangements and keeping those answered with exactly 1;
// a plug-in with a single accepted configuration gets none listed.

#include "hosting/vst2/VSTProbe.h"

#include "hosting/scan/CachePathText.h"
#include "hosting/vst2/VSTDLLCache.h"
#include "hosting/vst2/VSTHostContext.h"
#include "hosting/vst2/VorbelVST.h"
#include "platform/log/TraceLog.h"
#include "platform/vst2/VSTABI.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>

namespace kestro {

using namespace vst2;

namespace {
namespace vstprobe {

using Pair = std::pair<std::int32_t, std::int32_t>;

// Sends one opcode through the plug-in's own dispatcher; probeVSTPlugin checks that this pointer
// is set before the first call.
std::intptr_t call(AEffect* e, std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// The buffer starts zeroed, so an opcode the plug-in ignores gives an empty string. The last byte
// is set to zero after the call, so a text that fills the buffer still ends inside it.
std::string text512(AEffect* e, std::int32_t opcode) {
    char buffer[512] = {};
    call(e, opcode, 0, 0, buffer);
    buffer[511] = '\0';
    return buffer;
}

// Rewrites the type and channel count of the caller's two arrangements, then offers them: the
// input side travels in the value argument, the output side in ptr. Any answer but 1, other
// non-zero values included, counts as a refusal.
bool tryArrangement(AEffect* e, VstSpeakerArrangement& in, VstSpeakerArrangement& out, std::int32_t inType,
                    std::int32_t inCh, std::int32_t outType, std::int32_t outCh) {
    in.type = inType;
    in.numChannels = inCh;
    out.type = outType;
    out.numChannels = outCh;
    return call(e, effSetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&in), &out) == 1;
}

// Returns the accepted (ins, outs) pairs in the order they were offered. With inputs, mono and
// stereo are offered into fixed outputs first, then equal even counts up to numOutputs: numOutputs
// 4 tries 2/2 and 4/4. Without inputs, mono out is offered first, then the even output counts.
std::vector<Pair> configurations(AEffect* e) {
    std::vector<Pair> found;
    VstSpeakerArrangement in{}, out{};
    // Offers the preferred output type, then the fallback type with the same channel count; equal
    // types mean there is no second offer. The pair is stored once whichever is accepted, so {1,
    // 6} is also found when 5.1 is refused but six channels typed as stereo are taken.
    auto tryBoth = [&](std::int32_t inType, std::int32_t inCh, std::int32_t outType, std::int32_t outCh,
                       std::int32_t fallbackOutType, Pair pair) {
        if (tryArrangement(e, in, out, inType, inCh, outType, outCh) ||
            (fallbackOutType != outType && tryArrangement(e, in, out, inType, inCh, fallbackOutType, outCh)))
            found.push_back(pair);
    };
    if (e->numInputs > 0) {
        // These six offers are made whatever numOutputs says; only the loop after them is bound by
        // it.
        tryBoth(kSpeakerArrMono, 1, kSpeakerArrMono, 1, kSpeakerArrMono, {1, 1});
        tryBoth(kSpeakerArrMono, 1, kSpeakerArrStereo, 2, kSpeakerArrStereo, {1, 2});
        tryBoth(kSpeakerArrMono, 1, kSpeakerArr51, 6, kSpeakerArrStereo, {1, 6});
        tryBoth(kSpeakerArrMono, 1, kSpeakerArr71Music, 8, kSpeakerArrStereo, {1, 8});
        tryBoth(kSpeakerArrStereo, 2, kSpeakerArr51, 6, kSpeakerArrStereo, {2, 6});
        tryBoth(kSpeakerArrStereo, 2, kSpeakerArr71Music, 8, kSpeakerArrStereo, {2, 8});
        // Odd counts are not offered. Six is handled apart because the 5.1 type is tried before
        // six channels typed as stereo.
        for (std::int32_t n = 2; n <= e->numOutputs; n += 2) {
            if (n == 6) {
                if (tryArrangement(e, in, out, kSpeakerArr51, 6, kSpeakerArr51, 6))
                    found.push_back({6, 6});
                else if (tryArrangement(e, in, out, kSpeakerArrStereo, 6, kSpeakerArrStereo, 6))
                    found.push_back({0, 6});
            } else if (tryArrangement(e, in, out, kSpeakerArrStereo, n, kSpeakerArrStereo, n)) {
                found.push_back({n, n});
            }
        }
    } else {
        // With no inputs, the input side is offered as an empty arrangement of 0 channels.
        if (tryArrangement(e, in, out, kSpeakerArrEmpty, 0, kSpeakerArrMono, 1))
            found.push_back({0, 1});
        for (std::int32_t n = 2; n <= e->numOutputs; n += 2) {
            if (n == 6) {
                if (tryArrangement(e, in, out, kSpeakerArrEmpty, 0, kSpeakerArr51, 6) ||
                    tryArrangement(e, in, out, kSpeakerArrEmpty, 0, kSpeakerArrStereo, 6))
                    found.push_back({0, 6});
            } else if (tryArrangement(e, in, out, kSpeakerArrEmpty, 0, kSpeakerArrStereo, n)) {
                found.push_back({0, n});
            }
        }
    }
    // An empty list makes probeVSTPlugin write one plain record instead of a parent record and a
    // lone configuration.
    if (found.size() == 1)
        found.clear();
    return found;
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which bytes above
// 127 can be.
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives the folders between root and the library: root "/a" with "/a/b/c.so" gives "b", with
// "/a/c.so" an empty string. The test for '/' keeps "/ab/c.so" from passing as a file under "/a",
// and means root must come without a trailing slash. Otherwise the part after the first "/VST/" is
// used, and without that the result is empty.
std::string subFolderOf(const std::string& path, const std::string& root) {
    std::string rest;
    if (!root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        rest = path.substr(root.size() + 1);
    else if (auto at = path.find("/VST/"); at != std::string::npos)
        rest = path.substr(at + 5);
    const auto slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

// Line breaks are replaced too, because the reader splits the helper's output into lines before it
// splits fields.
std::string clean(std::string text, char sep) {
    for (char& c : text)
        if (c == sep || c == '\n' || c == '\r')
            c = '_';
    return text;
}

} // namespace vstprobe
} // namespace

// Writes the eleven fields in the order probeclient::parseRecord reads them back after its leading
// tag, so a change here must be made there as well. terminateEach also puts a separator after the
// last field.
std::string joinRecord(const VSTPluginRecord& r, char sep, bool terminateEach) {
    std::ostringstream line;
    const std::string s(1, sep);
    line << escapeCachePath(r.path) << s << vstprobe::clean(r.fileName, sep) << s
         << vstprobe::clean(r.effectName, sep) << s << vstprobe::clean(r.vendor, sep) << s
         << vstprobe::clean(r.subFolder, sep) << s << vstprobe::clean(r.typeId, sep) << s
         << vstprobe::clean(r.idText, sep) << s << (r.isSynth ? "1" : "0") << s << r.hasConfig << s << r.ins << s
         << r.outs;
    if (terminateEach)
        line << s;
    return line.str();
}

// Loads the library, checks the effect, opens it, asks its questions, closes it and only then
// builds the records from copied values. Since out is first touched after the unload, a throw
// leaves it as it was.
void probeVSTPlugin(const std::string& path, const std::string& root, std::vector<VSTPluginRecord>& out) {
    // Set before the library is loaded, since the plug-in may call the host back from inside its
    // entry point.
    VSTHostContext::currentPluginPath = path;
    VSTHostContext::currentPluginId = 0;
    // The length test comes first so that the start position of the compare cannot wrap below
    // zero.
    if (path.size() < 4 || path.compare(path.size() - 3, 3, ".so") != 0)
        return;
    // From here on, each early return below hands the library back with releasePath.
    void* library = VSTDLLCache::instance().get(path);
    if (!library)
        return;
    auto entry = reinterpret_cast<PluginEntryProc>(dlsym(library, "VSTPluginMain"));
    const bool is24 = entry != nullptr;
    // The name "main" is looked up only when the library does not export VSTPluginMain.
    if (!entry)
        entry = reinterpret_cast<PluginEntryProc>(dlsym(library, "main"));
    if (!entry) {
        VSTDLLCache::instance().releasePath(path);
        return;
    }
    AEffect* e = entry(&VorbelVST::audioMaster);
    if (!e) {
        TraceLog::error("pEffect is nullptr");
        VSTDLLCache::instance().releasePath(path);
        return;
    }
    // Debian's DPF builds export only "main" and ignore effIdentify: the
    // magic is enough.
    if (e->magic != kEffectMagic || !e->dispatcher) {
        VSTDLLCache::instance().releasePath(path);
        return;
    }
    (void)is24;
    // Keyed by id, so an id that a shell reports twice yields one record with the later name, and
    // records come out in ascending signed id order. The value holds the name and the id as text.
    std::map<std::int64_t, std::pair<std::string, std::string>> entries;
    std::vector<vstprobe::Pair> configs;
    std::string vendor, product;
    std::int32_t flags = 0;
    try {
        vstprobe::call(e, effOpen);
        // Copied while the effect is open, because the records are built after effClose, when e
        // must not be read any more.
        flags = e->flags;
        // Only a positive answer counts as yes; zero and negative answers both become 0.
        auto canDo = [e](const char* what) {
            return vstprobe::call(e, effCanDo, 0, 0, const_cast<char*>(what)) > 0 ? 1 : 0;
        };
        // These four answers go into the trace line only, not into the records.
        const int receiveMidi = canDo("receiveVstMidiEvent");
        const int sendMidi = canDo("sendVstMidiEvent");
        const int sendTime = canDo("sendVstTimeInfo");
        const int receiveTime = canDo("receiveVstTimeInfo");
        const std::string effectName = vstprobe::text512(e, effGetEffectName);
        product = vstprobe::text512(e, effGetProductString);
        vendor = vstprobe::text512(e, effGetVendorString);
        const auto category = static_cast<std::int32_t>(vstprobe::call(e, effGetPlugCategory));
        // A shell holds several plug-ins in one library. Each call returns the next id and writes
        // its name, and id 0 ends the list. Channel configurations are not tried in this branch.
        if (category == kPlugCategShell) {
            TraceLog::info("is a shell plug-in");
            char name[128] = {};
            // Ends the walk after 4096 calls if the shell never answers 0.
            for (int guard = 0; guard < 4096; ++guard) {
                const auto id = static_cast<std::int32_t>(vstprobe::call(e, effShellGetNextPlugin, 0, 0, name));
                if (id == 0)
                    break;
                name[127] = '\0';
                // An entry without a name is left out but still uses up one of the 4096 turns.
                if (!name[0])
                    continue;
                TraceLog::info(std::string("sub-plug: ") + name);
                char idText[5];
                idToText(id, idText);
                entries[id] = {name, idText};
            }
        } else {
            const std::int32_t id = e->uniqueID;
            const auto vstVersion = static_cast<std::int32_t>(vstprobe::call(e, effGetVstVersion));
            const auto vendorVersion = static_cast<std::int32_t>(vstprobe::call(e, effGetVendorVersion));
            const std::string vendorUpper = vstprobe::upper(vendor);
            // The exclusions must stay ahead of the version test: a plug-in matched here is not
            // offered arrangements even when it reports 2400 or more. For "FLUX:: / IRCAM", vendor
            // version 2999 is held back and 3000 goes on to the next tests.
            if ((vendorUpper == "INA-GRM" && vendorVersion <= 198148) ||
                (vendorUpper == "FLUX:: / IRCAM" && vendorVersion <= 2999)) {
                TraceLog::info("skipping new world record of memory issues on effSetSpeakerArrangement!");
                TraceLog::infof("Not trying effSetSpeakerArrangement VSTVersion: %d", vstVersion);
            } else if (id == fourCC('p', 'l', 'a', 'y') || id == fourCC('v', 's', 'e', 'p')) {
                TraceLog::info("effSetSpeakerArrangement returns OK but crashes when processing, investigate!");
                TraceLog::infof("Not trying effSetSpeakerArrangement VSTVersion: %d", vstVersion);
            } else if (id == fourCC('A', 'V', 'r', '5') || vstVersion > 2399) {
                // Reached from version 2400 upwards, or at any version for the id 'AVr5'.
                TraceLog::info("VSTVersion >= 2400, trying to use effSetSpeakerArrangement");
                configs = vstprobe::configurations(e);
            } else {
                TraceLog::infof("Not trying effSetSpeakerArrangement VSTVersion: %d", vstVersion);
            }
            char idText[5];
            idToText(id, idText);
            std::ostringstream line;
            // The unsigned cast gives a negative id its plain 32-bit hex form, and std::dec is set
            // back so that the counts after it print in decimal.
            line << "," << std::hex << static_cast<std::uint32_t>(id) << std::dec << "," << idText << "," << vendor
                 << "," << effectName << "," << product << "," << e->numParams << "," << e->numInputs << ","
                 << e->numOutputs << "," << ((flags & effFlagsIsSynth) ? 1 : 0) << "," << receiveMidi << ","
                 << sendMidi << "," << sendTime << "," << receiveTime << ","
                 << ((flags & effFlagsCanReplacing) ? 1 : 0);
            TraceLog::info(line.str());
            entries[id] = {effectName, idText};
        }
    } catch (...) {
        // Turns whatever was thrown into the one type callers expect; a signal is not caught here.
        throw VSTLoadingException("caused an error while trying to access its infos ");
    }
    try {
        e->resvd1 = 0;
        // Must come before the release, since the dispatcher's code lives in the library.
        vstprobe::call(e, effClose);
        VSTDLLCache::instance().releasePath(path);
    } catch (...) {
        throw VSTLoadingException("caused an error while unloading ");
    }
    std::string fileName = path.substr(path.rfind('/') + 1);
    // Cuts off the ".so" that the check at the top has established.
    fileName.resize(fileName.size() - 3);
    for (const auto& [id, named] : entries) {
        VSTPluginRecord r;
        r.path = path;
        r.fileName = fileName;
        r.effectName = !named.first.empty() ? named.first : product;
        r.vendor = vendor.empty() ? "Unknown vendor" : vendor;
        r.subFolder = vstprobe::subFolderOf(path, root);
        r.isSynth = (flags & effFlagsIsSynth) ? 1 : 0;
        r.typeId = std::to_string(id);
        r.idText = named.second;
        // With no configurations the record stands alone and keeps hasConfig, ins and outs at 0.
        if (configs.empty()) {
            out.push_back(r);
            continue;
        }
        // A parent record with -1 for ins and outs comes first, then one copy per pair. Id 1234
        // with {1, 1} and {1, 2} gives the type ids "1234", "1234_1_1" and "1234_1_2", all with
        // hasConfig 1.
        r.hasConfig = 1;
        r.ins = r.outs = -1;
        out.push_back(r);
        for (const auto& [ins, outs] : configs) {
            VSTPluginRecord c = r;
            c.ins = ins;
            c.outs = outs;
            c.typeId = std::to_string(id) + "_" + std::to_string(ins) + "_" + std::to_string(outs);
            out.push_back(c);
        }
    }
}

} // namespace kestro
