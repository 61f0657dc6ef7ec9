// The one host callback every hosted plug-in receives. The effect's resvd1
// names the owning module once the entry point has returned; before that
// (inside the entry point, effOpen of the probe) the answers come from the
// process-wide loading context.

#include "hosting/vst2/VorbelVST.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "hosting/vst2/VSTHostContext.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace kestro {

using namespace vst2;

namespace {
namespace vstcallback {

// Exact, case-sensitive matches that get a plain yes from canDo. The dynamic pin string is kept
// out of this table because a yes to it also has to switch a module's mode, so both callers test
// for it first.
constexpr const char* kCanDoYes[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstMidiEventWithPorts", "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstMidiEventWithPorts", "receiveVstTimeInfo", "reportConnectionChanges",
    "acceptIOChanges", "sizeWindow", "supplyIdle", "openFileSelector", "closeFileSelector", "shellCategory",
};
constexpr const char* kDynamicPins = "AudioMulch.dynamicAudioMasterPinConnected=true";

// These two flags record that the memory handed out by openFileSelector came from malloc or calloc
// here. audioMasterCloseFileSelector frees only what a flag covers and then resets both, so a
// buffer that the plug-in supplied itself is not passed to free.
bool hostAllocatedReturnPath = false;
bool hostAllocatedMultiplePaths = false;

// Anything not in the table, a null pointer included, is answered with 0.
std::intptr_t canDo(const char* text) {
    if (!text)
        return 0;
    for (const char* yes : kCanDoYes)
        if (std::strcmp(text, yes) == 0)
            return 1;
    return 0;
}

// room is the full size of the destination. strncpy pads with zeros, so with room 64 and "Kestro"
// all 64 bytes are written: the buffer behind ptr must really be that large. The last byte is set
// by hand because strncpy adds no terminator when the text fills the space.
void copyString(void* ptr, const char* text, std::size_t room) {
    if (!ptr)
        return;
    std::strncpy(static_cast<char*>(ptr), text, room - 1);
    static_cast<char*>(ptr)[room - 1] = '\0';
}

// Placeholder names that keep a parameter from being exported in makePluginParameter. The
// comparison is exact, so "Unused" with a capital would still count as a real name.
bool hiddenName(const std::string& name) {
    return name.empty() || name == "reserved" || name == "hidden" || name == "n/a" || name == "unused" ||
           name == "unnamed" || name == "invalid index";
}

void trace(VorbelVST* module, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    std::ostringstream line;
    if (module)
        line << "*" << module->getTypeName() << "*";
    else
        line << "HOSTNOTREADY";
    // trace runs before audioMaster checks the opcode, so the table lookup needs its own bounds
    // test; an unknown opcode is printed with an empty name.
    line << " opcode:" << opcode << " *"
         << (opcode >= 0 && opcode < kAudioMasterOpcodeCount ? kAudioMasterOpcodeNames[opcode] : "") << "* "
         << " index:" << index << " value:" << value << " opt:" << opt;
    // ptr is read as text for this opcode only; for others it may point to a struct or an output
    // buffer.
    if (opcode == audioMasterCanDo && ptr)
        line << " *" << static_cast<const char*>(ptr) << "*";
    TraceLog::info(line.str());
}

} // namespace vstcallback
} // namespace

// Static entry point for the plug-in's calls. It finds the module through resvd1, rejects opcodes
// outside the table, and then either forwards to answer or falls back on fixed values that need no
// module.
std::intptr_t VorbelVST::audioMaster(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                     std::intptr_t value, void* ptr, float opt) {
    VorbelVST* module = effect && effect->resvd1 ? reinterpret_cast<VorbelVST*>(effect->resvd1) : nullptr;
    // Traced ahead of the range check so that opcodes about to be refused show up in the log as
    // well.
    if (VSTHostContext::vstDebug)
        vstcallback::trace(module, opcode, index, value, ptr, opt);
    if (opcode < 0 || opcode >= kAudioMasterOpcodeCount || opcode == audioMasterUnused5) {
        TraceLog::errorf("VST Opcode unknown:%d", opcode);
        return 0;
    }
    if (module)
        return module->answer(opcode, index, value, ptr, opt);
    // No module owns the effect yet, so these are constants or come from VSTHostContext. They
    // mirror the fallbacks in answer: 44100 for the rate, 256 for the block, and 1200000 for the
    // tempo, which is 120 BPM times 10000. Requests that need module state, such as
    // audioMasterAutomate, reach the default and get 0.
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterCurrentId: return static_cast<std::intptr_t>(VSTHostContext::currentPluginId);
    case audioMasterIdle: return 1;
    case audioMasterTempoAt: return 1200000;
    case audioMasterGetNumAutomatableParameters: return 32760;
    case audioMasterGetParameterQuantization: return 1;
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize:
    case audioMasterGetInputLatency:
    case audioMasterGetOutputLatency: return 256;
    case audioMasterWillReplaceOrAccumulate: return 1;
    case audioMasterGetCurrentProcessLevel: return 2;
    case audioMasterGetAutomationState: return 1;
    case audioMasterGetVendorString: vstcallback::copyString(ptr, "Kestro", 64); return 1;
    case audioMasterGetProductString: vstcallback::copyString(ptr, "Vorbel", 64); return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterGetLanguage: return 1;
    case audioMasterCanDo:
        // Refused here because dynamicPins_ is a member of the module and there is none yet to set
        // it on.
        if (ptr && std::strcmp(static_cast<const char*>(ptr), vstcallback::kDynamicPins) == 0) {
            TraceLog::error("ERROR AudioMulch.dynamicAudioMasterPinConnected=true asked when plugin is NOT yet init");
            return 0;
        }
        return vstcallback::canDo(static_cast<const char*>(ptr));
    // The plug-in receives a pointer into the string itself, which stays good only while
    // currentPluginPath is neither changed nor destroyed.
    case audioMasterGetDirectory: return reinterpret_cast<std::intptr_t>(VSTHostContext::currentPluginPath.c_str());
    case audioMasterOpenFileSelector:
    case audioMasterCloseFileSelector: return 0;
    default: return 0;
    }
}

// The uniqueID attribute wins over the type id. strtoll reads leading decimal digits and stops at
// the first other character, so "1234abc" gives 1234 and text without leading digits gives 0.
std::int64_t VorbelVST::uniqueIdOfModule() {
    const std::string text = hasAttribute("uniqueID") ? getAttribute("uniqueID") : getTypeId();
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Answers for a plug-in whose module is known. Short replies are given in place; parameter, pin,
// MIDI and file requests go to the methods below, whose return value is passed straight back to
// the plug-in.
std::intptr_t VorbelVST::answer(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterAutomate: automate(index, opt); return 0;
    case audioMasterVersion: return 2400;
    case audioMasterCurrentId: return static_cast<std::intptr_t>(uniqueIdOfModule());
    case audioMasterIdle: return 1;
    // The VST 2 answer is inverted: 0 means connected and 1 means not connected. value selects the
    // side, 0 for inputs and 1 for outputs.
    case audioMasterPinConnected: {
        // While configRequested_ is set, a pin counts as connected if it merely exists. With
        // sampleInCount at 2, input 1 answers 0 and input 2 answers 1.
        if (configRequested_) {
            if (value == 0)
                return index >= 0 && static_cast<std::uint32_t>(index) < sampleInCount ? 0 : 1;
            if (value == 1)
                return index >= 0 && static_cast<std::uint32_t>(index) < pluginOutputs_ ? 0 : 1;
            return 1;
        }
        // Unless the plug-in has asked for dynamic pins and the module is active, every pin is
        // reported as connected, whatever its real links.
        if (!dynamicPins_ || !active)
            return 0;
        const bool output = value == 1;
        const std::uint32_t bound = output ? pluginOutputs_ : sampleInCount;
        if (value != 0 && value != 1)
            return 0;
        if (index < 0 || static_cast<std::uint32_t>(index) >= bound) {
            reportOnce("SHOULD NOT ASK FOR idx:" + std::to_string(index) + " val:" + std::to_string(value));
            return 0;
        }
        // index counts sample channels only, so it is compared with indexInKind and not with the
        // position in the channel list. A channel without connections answers 1.
        for (const ChannelInfo& c : getChannels(output ? DirectionOutput : DirectionInput))
            if (c.kind == PortKind::Sample && c.indexInKind == static_cast<std::uint32_t>(index))
                return c.connectionCount > 0 ? 0 : 1;
        return 0;
    }
    case audioMasterWantMidi: wantsMIDI_ = true; return 1;
    case audioMasterGetTime:
        // A plug-in may ask for the time without having declared receiveVstTimeInfo. The first
        // such request marks the module as a sync follower and announces the change; setting the
        // flag keeps later requests, which may come every block, from posting again.
        if (!receiveVstTimeInfo_) {
            reportOnce("wants vstTimeInfo, but no cando(receiveVstTimeInfo)");
            receiveVstTimeInfo_ = true;
            capabilities |= CapSyncFollower;
            postInstanceEvent(RedrawRequest);
            InstanceEvent event{};
            event.setUID(getUID());
            event.setTexts("VOR_syncable_state_change", "");
            postInstanceEvent(ModuleCommand, &event);
        }
        // The plug-in gets the address of the member, not a copy, so timeInfo_ has to stay in
        // place for as long as the plug-in may read it.
        return reinterpret_cast<std::intptr_t>(&timeInfo_);
    case audioMasterProcessEvents: return receivePluginEvents(static_cast<const VstEvents*>(ptr));
    case audioMasterSetTime:
        pluginTime_.store(static_cast<const VstTimeInfo*>(ptr));
        if (!sendVstTimeInfo_) {
            reportOnce("is sending VstTimeInfo to host even though it said it cant");
            return 0;
        }
        if (!ptr) {
            reportOnce("sent a crap VstTimeInfo struct");
            return 1;
        }
        return 1;
    case audioMasterTempoAt:
        // VST 2 expects the tempo in units of 1/10000 BPM: 120.5 becomes 1205000.
        return static_cast<std::intptr_t>(static_cast<double>(tempo_.load()) * 10000.0);
    case audioMasterGetNumAutomatableParameters: return 32760;
    case audioMasterGetParameterQuantization: return 1;
    case audioMasterIOChanged: return ioChanged();
    case audioMasterNeedIdle:
        // Logged only while the flag is still 0, so a plug-in that repeats the request does not
        // fill the log.
        if (needsIdle_.load() == 0)
            TraceLog::info(typeName + " by " + vendor_ + " needs fxIdle from now on");
        needsIdle_.store(1);
        return 1;
    case audioMasterSizeWindow:
        sizeEditor(index, static_cast<std::int32_t>(value));
        return 1;
    case audioMasterGetSampleRate: return dspInfo ? static_cast<std::intptr_t>(dspInfo->sampleRateInt) : 44100;
    case audioMasterGetBlockSize:
    case audioMasterGetInputLatency:
    case audioMasterGetOutputLatency: return dspInfo ? dspInfo->blockSize : 256;
    case audioMasterWillReplaceOrAccumulate: return 1;
    // In VST 2 terms 4 is offline processing and 2 is the realtime audio thread.
    case audioMasterGetCurrentProcessLevel: return dspInfo && dspInfo->offline.load() ? 4 : 2;
    case audioMasterGetAutomationState: return 1;
    case audioMasterGetVendorString: vstcallback::copyString(ptr, "Kestro", 64); return 1;
    case audioMasterGetProductString: vstcallback::copyString(ptr, "Vorbel", 64); return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterVendorSpecific:
        // index is signed and the marker does not fit in 32 signed bits, hence the cast before
        // comparing. ptr then has to point to two 32-bit integers, the start id and the signed
        // count for dynamicParameters.
        if (static_cast<std::uint32_t>(index) == 0xdeadbeefu && value == 0 && ptr) {
            const auto* pair = static_cast<const std::int32_t*>(ptr);
            return dynamicParameters(pair[0], pair[1]);
        }
        return 0;
    case audioMasterCanDo:
        if (ptr && std::strcmp(static_cast<const char*>(ptr), vstcallback::kDynamicPins) == 0) {
            TraceLog::info("VST: " + typeName + " dynamic pin connection mode activated");
            // From here on audioMasterPinConnected looks at the real connections of an active
            // module instead of reporting every pin as connected.
            dynamicPins_ = true;
            return 1;
        }
        return vstcallback::canDo(static_cast<const char*>(ptr));
    case audioMasterGetLanguage: return 1;
    case audioMasterGetDirectory: return reinterpret_cast<std::intptr_t>(path_.c_str());
    case audioMasterUpdateDisplay: updateDisplay(); return 1;
    case audioMasterOpenFileSelector: return openFileSelector(static_cast<VstFileSelect*>(ptr));
    case audioMasterCloseFileSelector: {
        auto* select = static_cast<VstFileSelect*>(ptr);
        // Releases what openFileSelector allocated, in the same shape: each path first, then the
        // list that holds them. The loop relies on nbReturnPath still being the count set there.
        // Entries that are null are harmless, since free accepts null.
        if (select && vstcallback::hostAllocatedMultiplePaths && select->returnMultiplePaths) {
            for (std::int32_t i = 0; i < select->nbReturnPath; ++i)
                std::free(select->returnMultiplePaths[i]);
            std::free(select->returnMultiplePaths);
            select->returnMultiplePaths = nullptr;
        } else if (select && vstcallback::hostAllocatedReturnPath && select->returnPath) {
            std::free(select->returnPath);
            // Clearing the pointer keeps a second close, or a later open with the same struct,
            // from seeing freed memory.
            select->returnPath = nullptr;
        }
        vstcallback::hostAllocatedReturnPath = false;
        vstcallback::hostAllocatedMultiplePaths = false;
        return 1;
    }
    default: return 0;
    }
}

// Runs the file dialog for the plug-in and writes the choice back into its struct. 0 stands for
// cancel as well as for any failure, and 1 means the return fields are filled.
std::intptr_t VorbelVST::openFileSelector(VstFileSelect* select) {
    if (!select)
        return 0;
    // A null returnPath means the plug-in brings no buffer, so fillReturnPath will allocate one
    // and the close call will free it.
    if (!select->returnPath)
        vstcallback::hostAllocatedReturnPath = true;
    if (select->command < kVstFileLoad || select->command > kVstDirectorySelect)
        return 0;
    // Without a window system the plug-in sees Cancel.
    VSTWindowFactory* windows = VSTWindowFactory::get();
    if (!windows)
        return 0;
    VSTWindowFactory::FileChoice choice;
    choice.kind = select->command;
    // title is a fixed array that may be filled to its last byte without a terminator; strnlen
    // stops at the array's end. The type names below are read the same way.
    choice.title.assign(select->title, strnlen(select->title, sizeof select->title));
    if (select->initialPath)
        choice.folder = select->initialPath;
    // Builds description and pattern pairs split by bars: a type named "Wave" with dosType "wav"
    // becomes "Wave (*.wav)|*.wav", and the next type follows after another bar. Directory choices
    // take no filter, and at most 256 types are read.
    if (select->fileTypes && select->command != kVstDirectorySelect)
        for (std::int32_t i = 0; i < select->nbFileTypes && i < 256; ++i) {
            const VstFileType& type = select->fileTypes[i];
            const std::string name(type.name, strnlen(type.name, sizeof type.name));
            const std::string dos(type.dosType, strnlen(type.dosType, sizeof type.dosType));
            if (!choice.wildcard.empty())
                choice.wildcard += "|";
            choice.wildcard += name + " (*." + dos + ")|*." + dos;
        }
    std::vector<std::string> paths;
    if (!windows->chooseFiles(choice, paths) || paths.empty())
        return 0;
    if (select->command == kVstMultipleFilesLoad) {
        // calloc zeroes the list, so an entry whose own malloc fails stays null and can still be
        // passed to free on close.
        auto** list = static_cast<char**>(std::calloc(paths.size(), sizeof(char*)));
        if (!list)
            return 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            list[i] = static_cast<char*>(std::malloc(paths[i].size() + 1));
            if (list[i])
                std::memcpy(list[i], paths[i].c_str(), paths[i].size() + 1);
        }
        vstcallback::hostAllocatedMultiplePaths = true;
        select->returnMultiplePaths = list;
        select->nbReturnPath = static_cast<std::int32_t>(paths.size());
        select->future[0] = 0;
        return 1;
    }
    if (!fillReturnPath(*select, paths.front(), vstcallback::hostAllocatedReturnPath)) {
        reportOnce("chose a file whose path does not fit the plug-in's buffer");
        return 0;
    }
    return 1;
}

// Stores one path, either in a new block or in the plug-in's buffer. On failure nothing is copied
// and the return count is left untouched. A buffer of 256 bytes takes a path of up to 255
// characters plus the terminator. Sizes below 1 are refused before the subtraction, because 0 - 1
// would wrap to a huge unsigned limit and let any path through.
bool VorbelVST::fillReturnPath(VstFileSelect& select, const std::string& path, bool hostAllocates) {
    if (hostAllocates) {
        select.returnPath = static_cast<char*>(std::malloc(path.size() + 1));
        if (!select.returnPath)
            return false;
        select.sizeReturnPath = static_cast<std::int32_t>(path.size());
    } else if (!select.returnPath || select.sizeReturnPath < 1 ||
               path.size() > static_cast<std::size_t>(select.sizeReturnPath) - 1) {
        // The plug-in's own buffer holds sizeReturnPath bytes: a longer path
        // would overflow it.
        return false;
    }
    std::memcpy(select.returnPath, path.c_str(), path.size() + 1);
    if (hostAllocates)
        select.sizeReturnPath = static_cast<std::int32_t>(path.size());
    select.nbReturnPath = 1;
    select.future[0] = 0;
    return true;
}

// The plug-in reports a change made on its side, for instance in its own editor. An index without
// a parameter is ignored.
void VorbelVST::automate(std::int32_t index, float opt) {
    Parameter* p = getParameter(index);
    if (!p)
        return;
    p->setValue(static_cast<double>(opt));
    // Links and OSC hear of it; the plug-in already knows.
    fireParameterUpdate(p, false);
    queueWindowUpdate(index);
}

// Only raises a flag, so the plug-in's call returns at once and the refresh itself happens
// elsewhere.
void VorbelVST::updateDisplay() { refreshPending_.store(true); }

// Compares what the effect now reports with what the module holds. Changes in latency or tail are
// stored in place; a changed pin count, or latency appearing where there was none, goes on to the
// bypass and the HostedIOChanged event at the end.
std::intptr_t VorbelVST::ioChanged() {
    if (!effect_)
        return 0;
    // Checked first, so that no later step works with pin counts outside the accepted range.
    if (!pinsInRange(effect_->numInputs, effect_->numOutputs)) {
        reportOnce("changed its pins to " + std::to_string(effect_->numInputs) + " inputs and " +
                   std::to_string(effect_->numOutputs) + " outputs: ignored.");
        return 0;
    }
    const float newLatency = static_cast<float>(effect_->initialDelay);
    bool relink = false;
    const float oldLatency = latency_.load();
    if (newLatency != oldLatency) {
        TraceLog::info(typeName + " IOChanged with latency: " + std::to_string(effect_->initialDelay));
        // Only a step from zero to non-zero latency asks for a relink, and only while
        // sampleOutCount equals pluginOutputs_. Going from 0 to 512 qualifies; going from 256 to
        // 512 just stores the new figure and continues with the tail and pin checks.
        const bool gained = oldLatency == 0.0f && newLatency != 0.0f && sampleOutCount == pluginOutputs_;
        latency_.store(newLatency);
        if (gained) {
            if (!initialised_) {
                TraceLog::info("latency changed before we're ready!");
                return 1;
            }
            relink = true;
        }
    }
    if (!relink) {
        const std::intptr_t tail = dispatch(effGetTailSize);
        const std::intptr_t oldTail = tailSize_.load();
        // A reported 1 is the VST 2 way of saying that there is no tail, and it does not replace
        // the stored value. A stored 0 is not updated here either.
        if (oldTail != 0 && tail != 1 && tail != oldTail) {
            TraceLog::info(typeName + " IOChanged with tailSize: " + std::to_string(tail));
            tailSize_.store(tail);
        }
        const bool same = sampleInCount == static_cast<std::uint32_t>(effect_->numInputs) &&
                          pluginOutputs_ == static_cast<std::uint32_t>(effect_->numOutputs);
        if (!initialised_) {
            if (!same)
                TraceLog::error(typeName + " iochanged with diff i/o called before being ready!");
            return 0;
        }
        // With unchanged counts there is nothing to rebuild, but the plug-in may have renamed its
        // pins.
        if (same) {
            updatePinNames();
            return 0;
        }
        // Plug-ins whose vendor string is the host's own keep their present ports even when the
        // counts differ.
        if (vendor_ == "Kestro")
            return 0;
        TraceLog::info(typeName + " Number of input channels changed old:" + std::to_string(sampleInCount) +
                       " new:" + std::to_string(effect_->numInputs));
        TraceLog::info(typeName + " Number of output channels changed old:" + std::to_string(pluginOutputs_) +
                       " new:" + std::to_string(effect_->numOutputs));
    }
    if (sampleOut)
        clearChannels(1, PortKind::Sample);
    useFades = 0;
    // Bypass is set before the event goes out, so the module is already out of normal processing
    // when the change is handled.
    setProcessingMode(ModeBypass, false);
    // As a switch of the Mode parameter would: the note-offs that arrive
    // while the ports are rebuilt never reach the plug-in.
    if (sendNotesOff_)
        notesOffPending_.store(true);
    postInstanceEvent(RedrawRequest);
    InstanceEvent event{};
    event.setUID(getUID());
    // The event carries the old counts first and the new ones after them. A plug-in going from 2
    // in, 2 out to 2 in, 6 out sends 2, 2, 2, 6. The module's own counts are not altered in this
    // method.
    event.payload.ints[0] = static_cast<std::int32_t>(sampleInCount);
    event.payload.ints[1] = static_cast<std::int32_t>(pluginOutputs_);
    event.payload.ints[2] = effect_->numInputs;
    event.payload.ints[3] = effect_->numOutputs;
    postInstanceEvent(HostedIOChanged, &event);
    return 1;
}

// Copies the plug-in's outgoing MIDI into pluginMIDI_, where the render thread collects it. Events
// of other types are skipped, and a null list is accepted as empty.
std::intptr_t VorbelVST::receivePluginEvents(const VstEvents* events) {
    if (!sendVstMidiEvent_) {
        reportOnce("is sending MIDI data even if it said it can't.");
        return 0;
    }
    if (!events)
        return 1;
    // At least 1, so that block - 1 below is a valid offset even before a block size is known.
    const std::int32_t block = engineBlock_ > 0 ? static_cast<std::int32_t>(engineBlock_) : 1;
    const double rate = dspInfo && dspInfo->sampleRate > 0 ? dspInfo->sampleRate : 44100.0;
    // Held for the whole list, so the render thread sees these events together or not at all.
    std::lock_guard<std::mutex> lock(midiMutex_);
    for (std::int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType)
            continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
        std::int32_t offset = m->deltaFrames;
        // Offsets outside the block are moved to its nearest edge and not dropped, which keeps
        // note-offs from getting lost. In a block of 256, -5 becomes 0 and 300 becomes 255.
        if (offset < 0) {
            reportOnce("is trying to send MIDI events before the current buffer.");
            offset = 0;
        } else if (offset >= block) {
            reportOnce("is trying to send MIDI events outside of the current buffer.");
            offset = block - 1;
        }
        // Bounded: what the render thread has not taken yet is capped.
        if (pluginMIDI_.size() >= kMaxEvents) {
            reportOnce("is sending more MIDI events than one block holds; the rest is dropped.");
            break;
        }
        MIDIEvent out;
        out.status = static_cast<std::uint8_t>(m->midiData[0]);
        out.data1 = static_cast<std::uint8_t>(m->midiData[1]);
        out.data2 = static_cast<std::uint8_t>(m->midiData[2]);
        out.port = static_cast<std::uint8_t>(m->midiData[3]);
        out.offset = offset;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The current monotonic time plus the offset converted to nanoseconds: 480 frames at 48000
        // Hz add 10000000 ns, or 10 ms.
        out.timeStamp = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec) +
                        static_cast<std::uint64_t>(static_cast<double>(offset) * 1e9 / rate);
        out.cents = static_cast<float>(m->detune);
        pluginMIDI_.push_back(out);
    }
    return 1;
}

// Asks the plug-in for the name, the automation flag and the current value, then hands the new
// parameter over to the module through addParameter. The pointer returned is not an owning one.
Parameter* VorbelVST::makePluginParameter(std::int32_t index, std::int32_t vstVersion) {
    char name[128] = {};
    dispatch(effGetParamName, index, 0, name);
    // The buffer starts zeroed, but the plug-in may have written up to the last byte, so the end
    // is set again after the call.
    name[127] = '\0';
    const bool automatable = dispatch(effCanBeAutomated, index) == 1;
    const float value = getPluginParameter(index);
    auto p = std::make_unique<Parameter>(this, index, std::string(name), GuiSlider, true,
                                         static_cast<double>(value), 0.0, 1.0, 0.01, std::string(), 3);
    // A missing automation flag hides a parameter only if the plug-in reports a version above 0;
    // with version 0 the name alone decides. Hidden parameters still exist in the module.
    if (vstcallback::hiddenName(name) || (vstVersion > 0 && !automatable))
        p->setExported(false);
    return addParameter(std::move(p));
}

// Adds or removes a run of parameters at the plug-in's request. The sign of delta picks the action
// and its size the length: start 10 with delta 5 adds ids 10 to 14, while delta -5 removes those
// same ids. A delta of 0 does nothing.
std::intptr_t VorbelVST::dynamicParameters(std::int32_t start, std::int32_t delta) {
    // Plug-in parameters are 0 .. kMaxParameters - 1: the module's own
    // parameters have negative ids, and a range need not be sane.
    const std::int64_t span = delta < 0 ? -static_cast<std::int64_t>(delta) : delta;
    // The sums are done in 64 bits, so neither negating the smallest 32-bit delta nor adding it to
    // start can overflow. Start -3 with delta 10 is cut to ids 0 to 6.
    const auto first = static_cast<std::int32_t>(std::clamp<std::int64_t>(start, 0, kMaxParameters));
    const auto end = static_cast<std::int32_t>(std::clamp<std::int64_t>(start + span, 0, kMaxParameters));
    if (delta > 0) {
        const auto version = static_cast<std::int32_t>(dispatch(effGetVstVersion));
        for (std::int32_t id = first; id < end; ++id) {
            // Ids that already exist are left alone, so overlapping or repeated requests create no
            // duplicates.
            if (getParameter(id))
                continue;
            // Only exported parameters are entered in the shared pool; hidden ones stay with the
            // module.
            if (Parameter* p = makePluginParameter(id, version); p && p->isExported())
                ParameterPool::instance().addParameter(p);
        }
    } else if (delta < 0) {
        for (std::int32_t id = first; id < end; ++id) {
            if (id <= 0)
                continue;
            if (Parameter* p = getParameter(id)) {
                // The pool has to let go of the pointer before deleteParameter destroys the
                // object, or it would be left holding a dangling one.
                if (ParameterPool::exists())
                    ParameterPool::instance().removeParameter(p);
                deleteParameter(id);
            }
        }
    }
    return 1;
}

} // namespace kestro
