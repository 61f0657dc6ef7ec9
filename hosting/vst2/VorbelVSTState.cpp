// A hosted plug-in's state in the layout: its bank chunk (effFlagsProgramChunks)
// or, for a plug-in with programs but no chunks, an FXB bank image of every
// program ("param-fxb"), zlib-compressed and base64-encoded with its size
// and byte sum, plus the current program. postLoad hands it back and then
// clears the attributes; a plug-in that did not load keeps them, and the
// ports and parameter texts the layout stored for it (UnloadedPlugin).

#include "hosting/vst2/VorbelVST.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/Base64.h"
#include "hosting/vst2/VSTChunkAttributes.h"
#include "hosting/vst2/VSTFxBank.h"
#include "platform/log/TraceLog.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kestro {

using namespace vst2;

namespace {
namespace vststate {

// steady_clock never steps back, so a change of the system time can't make a logged duration
// negative.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace vststate
} // namespace

// Packs the raw bytes with zlib, turns the result into base64 and only then writes the attributes.
// All four are set together at the end, so a false return leaves the previous VSTChunk with its
// own size and sum. The label goes into the log lines and picks the message number, 1 for "chunks"
// and 2 for anything else.
bool VorbelVST::storeCompressed(const std::uint8_t* raw, std::size_t length, const char* label) {
    const auto t0 = std::chrono::steady_clock::now();
    // compressBound gives the worst-case packed size, so compress can't run out of room. compress
    // then overwrites bound with the real packed length, which is why the encoder below gets bound
    // and not packed.size().
    uLongf bound = compressBound(static_cast<uLong>(length));
    std::vector<std::uint8_t> packed;
    try {
        packed.resize(bound);
    } catch (const std::bad_alloc&) {
        TraceLog::error(std::strcmp(label, "chunks") == 0 ? "VorbelVST::preSave not enough memory1!"
                                                           : "VorbelVST::preSave not enough memory2!");
        return false;
    }
    const int rc = compress(packed.data(), &bound, raw, static_cast<uLong>(length));
    if (rc != Z_OK) {
        // A failed compress leaves no usable state: the attributes of the
        // last good save stay.
        TraceLog::errorf("%s VorbelVST::preSave()%s compress error:%d", typeName.c_str(),
                         std::strcmp(label, "chunks") == 0 ? "1" : "2", rc);
        return false;
    }
    TraceLog::infof("Vorbel compress %s to %lu in %f seconds", label, static_cast<unsigned long>(bound),
                    vststate::seconds(t0));
    TraceLog::info("Vorbel is encoding " + typeName + "'s " + label + " to base64");
    const auto t1 = std::chrono::steady_clock::now();
    std::string text;
    const std::int64_t sum = base64Encode(packed.data(), bound, text);
    TraceLog::infof("Vorbel encoded %s to base64 in %f seconds", label, vststate::seconds(t1));
    setAttribute("VSTChunkCompressed", "yes");
    setAttribute("VSTChunk", text);
    setAttribute("VSTChunkSum", std::to_string(sum));
    // This is the length before compression. A raw chunk of 5000 bytes that packs to 1200 stores
    // "5000".
    setAttribute("VSTChunkSize", std::to_string(length));
    return true;
}

// Copies the plug-in's live values into the Parameter objects, records the current program, then
// stores either the chunk or a bank built program by program. When the plug-in isn't loaded it
// returns before touching any attribute.
void VorbelVST::preSave() {
    if (!isLoaded())
        return;
    for (std::int32_t k = 0; k < numParams_; ++k)
        if (Parameter* p = getParameter(k))
            p->setValue(getPluginParameter(k));
    // Stays -1 when the plug-in has no programs or gives a negative answer. In that case curProg
    // is not written and the bank branch has no program to go back to.
    std::int32_t current = -1;
    if (effect_->numPrograms > 0) {
        current = static_cast<std::int32_t>(dispatch(effGetProgram));
        TraceLog::infof("saving plug's program:%d", current);
        if (current < 0) {
            TraceLog::error("effGetProgram returned negative?!?!");
            current = -1;
        } else {
            setAttribute("curProg", std::to_string(current));
        }
    }
    if (effect_->flags & effFlagsProgramChunks) {
        TraceLog::info("Saving chunks for " + getName());
        try {
            void* chunk = nullptr;
            // Index 0 asks for the whole bank, not a single program. The plug-in writes the
            // address of its own buffer into chunk and returns the byte count; the host neither
            // copies nor frees that buffer, so it is compressed before any other call goes to the
            // plug-in.
            const std::intptr_t size = dispatch(effGetChunk, 0, 0, &chunk, 0.0f, true);
            if (size < 1 || !chunk) {
                reportOnce("said it supported chunks but has changed its mind and doesn't want to give them");
                return;
            }
            if (size > kMaxChunkSize) {
                // Nothing that large is behind the pointer: the last good
                // save stays.
                reportOnce("gave a chunk of " + std::to_string(size) + " bytes: not saved.");
                return;
            }
            TraceLog::infof("Vorbel is fetching chunk of size: %ld from %s", static_cast<long>(size),
                            getName().c_str());
            if (!storeCompressed(static_cast<const std::uint8_t*>(chunk), static_cast<std::size_t>(size), "chunks"))
                return;
        } catch (...) {
            TraceLog::error(getName() + " save chunk crash...");
        }
    } else if (effect_->numPrograms > 0) {
        VSTFxBank bank;
        if (bank.create(effect_->numPrograms, numParams_, false)) {
            // Names and parameter values can only be read from the selected program, so each one
            // is selected in turn. With 3 programs and 10 parameters this makes 3 selections and
            // 30 value reads.
            for (std::int32_t i = 0; i < effect_->numPrograms; ++i) {
                dispatch(effSetProgram, 0, i);
                // Zeroed first, so a plug-in that writes nothing yields an empty name; the forced
                // last byte ends a name that fills the field.
                char name[128] = {};
                dispatch(effGetProgramName, 0, 0, name);
                name[127] = '\0';
                bank.setProgramName(static_cast<std::size_t>(i), name);
                for (std::int32_t j = 0; j < numParams_; ++j)
                    bank.setProgramValue(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                                         getPluginParameter(j));
            }
            // The loop leaves the plug-in on its last program, so the one in use before the save
            // is selected again.
            if (current != -1)
                dispatch(effSetProgram, 0, current);
            bank.setIds(effect_->uniqueID, effect_->version);
            const std::vector<std::uint8_t> bytes = bank.toFileBytes();
            if (!bytes.empty() && !storeCompressed(bytes.data(), bytes.size(), "param-fxb"))
                return;
        }
    }
    TraceLog::info("VorbelVST::preSave()" + getName() + " out");
}

// Reads every value back from the plug-in after its state has changed and announces each one.
// preSave makes the same copy without firing updates.
void VorbelVST::refreshParameters() {
    for (std::int32_t k = 0; k < numParams_; ++k)
        if (Parameter* p = getParameter(k)) {
            p->setValue(static_cast<double>(getPluginParameter(k)));
            fireParameterUpdate(p, false);
        }
}

// Writes a bank stored by the "param-fxb" branch of preSave back into the plug-in. An unreadable
// image, one that holds a chunk or one without programs changes nothing. The plug-in is left on
// the last program written; restoreProgram runs afterwards in postLoad and applies the stored
// choice.
void VorbelVST::applyParameterBank(const std::uint8_t* bytes, std::size_t length) {
    VSTFxBank bank;
    if (!bank.readMemory(bytes, length) || bank.isChunk() || bank.programCount() == 0)
        return;
    // The count of program 0 serves for all programs. If the bank holds 12 parameters and the
    // plug-in has 10, the loop below sets 10 and ignores the last two.
    const std::int32_t n = bank.programParamCount(0);
    // A program the plug-in lacks is never selected: plug-ins index their
    // programs unchecked, and one that ignores the choice would take the
    // program's name and values into the one it is on.
    const std::size_t own = static_cast<std::size_t>(std::max(effect_->numPrograms, 0));
    // With 8 stored programs and 5 in the plug-in, programs 0 to 4 are written and the message
    // names 5 as the first one left out.
    if (bank.programCount() > own)
        TraceLog::errorf("%s: the stored bank holds %zu programs, the plug-in %zu: programs %zu and on are left out",
                         getName().c_str(), bank.programCount(), own, own);
    for (std::size_t i = 0; i < bank.programCount() && i < own; ++i) {
        dispatch(effSetProgram, 0, static_cast<std::intptr_t>(i));
        std::string name = bank.programName(i);
        char field[VSTFxBank::kNameSize] = {};
        // Copies at most kNameSize - 1 bytes into the zeroed field, so a longer name is cut and
        // the terminating zero stays.
        std::memcpy(field, name.data(), std::min(name.size(), VSTFxBank::kNameSize - 1));
        dispatch(effSetProgramName, 0, 0, field);
        for (std::int32_t j = 0; j < n && j < numParams_; ++j)
            setPluginParameter(j, bank.programValue(i, static_cast<std::size_t>(j)));
    }
    refreshParameters();
}

namespace {
namespace vststate2 {

// Hands the decoder pointers to the module's own attributes, so these must not change until it
// returns. VSTChunk has to exist, which both callers check first; the other three are passed only
// when present.
VSTChunkDecoded decodeAttributes(VorbelVST& m, const std::string& name, const std::string& display) {
    VSTChunkAttributes a;
    a.chunk = &m.getAttribute("VSTChunk");
    if (m.hasAttribute("VSTChunkSize"))
        a.size = &m.getAttribute("VSTChunkSize");
    if (m.hasAttribute("VSTChunkSum"))
        a.sum = &m.getAttribute("VSTChunkSum");
    if (m.hasAttribute("VSTChunkCompressed"))
        a.compressed = &m.getAttribute("VSTChunkCompressed");
    return decodeVSTChunk(a, name, display);
}

} // namespace vststate2
} // namespace

// A missing VSTChunk is logged as an error here, while restoreBank passes over it silently. If
// decoding fails, the plug-in is sent nothing.
void VorbelVST::restoreChunk() {
    TraceLog::info("Loading chunks for " + getName() + " by " + vendor_);
    if (!hasAttribute("VSTChunk")) {
        TraceLog::error(getName() + " VSTChunk member not found in file!!");
        return;
    }
    try {
        VSTChunkDecoded d = vststate2::decodeAttributes(*this, getName(), typeName);
        if (!d.ok)
            return;
        // The plug-in may keep the pointer: the buffer lives with the module.
        chunkBuffer_ = std::move(d.bytes);
        // Index 0 again means the whole bank, matching the effGetChunk call in preSave. The result
        // is only logged; the parameters are read back whatever it says.
        const std::intptr_t result = dispatch(effSetChunk, 0, static_cast<std::intptr_t>(chunkBuffer_.size()),
                                              chunkBuffer_.data(), 0.0f, true);
        TraceLog::infof("Have sent chunks2 to %s with result:%ld", getName().c_str(), static_cast<long>(result));
        refreshParameters();
    } catch (...) {
        TraceLog::error(getName() + " load chunk crash...");
    }
}

void VorbelVST::restoreBank() {
    if (!hasAttribute("VSTChunk"))
        return;
    TraceLog::info("Loading chunks2 for " + getName() + " by " + vendor_);
    try {
        // A local buffer is enough here, unlike in restoreChunk: the plug-in gets single names and
        // values, never a pointer into these bytes.
        VSTChunkDecoded d = vststate2::decodeAttributes(*this, getName(), typeName);
        if (d.ok)
            applyParameterBank(d.bytes.data(), d.bytes.size());
    } catch (const std::bad_alloc&) {
        // As the chunk form: a failed allocation keeps the defaults.
        TraceLog::error(getName() + " postLoad _chunk is 0");
    }
}

// Selects the stored program by setting the preset parameter and firing its update, not by calling
// the plug-in directly. A negative number is logged and dropped; text without digits reads as 0.
void VorbelVST::restoreProgram() {
    readProgramNames(false);
    if (hasCapabilities(CapPresets) && hasAttribute("curProg")) {
        const long program = std::strtol(getAttribute("curProg").c_str(), nullptr, 10);
        if (program < 0) {
            TraceLog::error("cprog is negative?!?!?!?!");
        } else {
            TraceLog::infof("setting plug to program:%ld", program);
            if (Parameter* preset = getParameter(ParamPresetNumber)) {
                preset->setValue(static_cast<std::int32_t>(program));
                fireParameterUpdate(preset, true);
            }
        }
    }
    // Set on every restore, even when no program was stored.
    refreshPending_.store(true);
}

// Applies only to a plug-in that did not load; a loaded one gets false and keeps its channels. The
// old channels are freed before the counts change, and the new ones are created from the new
// counts.
bool VorbelVST::keepStoredPorts(const PortCounts& counts) {
    if (isLoaded())
        return false;
    freeChannels();
    applyPortCounts(pluginPorts(counts, false));
    return createChannels();
}

Parameter* VorbelVST::keepStoredParameter(std::int32_t id, const std::string& text) {
    return textParameter(*this, id, text);
}

// The plug-in's present flag picks the form to restore, the same test preSave uses to pick the
// form to store. The base class runs first, for loaded and unloaded plug-ins alike.
void VorbelVST::postLoad() {
    Vorbel::postLoad();
    // A plug-in that did not load keeps its stored state for the next save.
    if (!isLoaded())
        return;
    if (effect_->flags & effFlagsProgramChunks)
        restoreChunk();
    else
        restoreBank();
    restoreProgram();
    // Has to come last, because restoreProgram still reads curProg. The next preSave writes the
    // attributes anew from the live plug-in.
    attributes.clear();
}

} // namespace kestro
