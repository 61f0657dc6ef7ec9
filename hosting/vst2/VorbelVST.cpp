// Loading a VST2 plug-in into a module, in the order hosts are expected to
// follow: entry point, magic, effOpen, rate and block size, precision,
// a resume and suspend, the speaker arrangement, then the questions whose
// answers become ports and parameters. Every failure releases the library
// in the cache and leaves the module inactive, so it is never processed.

#include "hosting/vst2/VorbelVST.h"

#include "engine/config/Config.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/sync/SyncSourceManager.h"
#include "hosting/vst2/VSTDLLCache.h"
#include "hosting/vst2/VSTHostContext.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace kestro {

using namespace vst2;

namespace {
namespace vorbelvst {

// A directory passes as well as a file, since stat only has to succeed. Symbolic links are
// followed, so a dangling one counts as missing.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// strtoll stops at the first character that is not part of the number: "1234_x" gives 1234, and
// text with no leading number gives 0 rather than an error.
std::int64_t leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Exact, case-sensitive comparison. init uses it to turn off edit keys, and readCapabilities uses
// it to distrust the time information answer.
bool isNativeInstruments(const std::string& vendor) {
    return vendor == "Native Instruments Software Synthesis GmbH" || vendor == "Native Instruments GmbH";
}

} // namespace vorbelvst
} // namespace

// Both bounds are inclusive: 0 and 4096 pass, -1 and 4097 do not. The test has to come before the
// counts are cast to unsigned, where -1 would turn into 4294967295 ports.
bool VorbelVST::pinsInRange(std::int32_t inputs, std::int32_t outputs) {
    return inputs >= 0 && inputs <= kMaxPins && outputs >= 0 && outputs <= kMaxPins;
}

VorbelVST::VorbelVST(const std::string& typeId, const std::string& displayName, const std::string& vendor,
                     const std::string& path)
    : vendor_(vendor), path_(path) {
    setTypeId(typeId);
    typeName = displayName;
    active = 0;
    guiState = 0;
    // Room for the full bound is taken up front, so filling the vector to kMaxEvents under
    // midiMutex_ needs no reallocation.
    pluginMIDI_.reserve(kMaxEvents);
    // The id is negative, so it cannot collide with a plug-in parameter index, which starts at 0.
    // Being made here and not in init, the parameter exists even when the plug-in does not load.
    auto notesOff = std::make_unique<Parameter>(this, kSendNotesOffId, "Send Notes Off On Processing Changes", true,
                                                GuiNone, false);
    addParameter(std::move(notesOff));
}

// Only records the wish, so it has to be called before init. negotiateIOConfig clears the flag
// again when the plug-in refuses or is one of its exceptions.
void VorbelVST::requestIOConfig(bool on, std::int32_t ins, std::int32_t outs) {
    configRequested_ = on;
    configIns_ = ins;
    configOuts_ = outs;
}

// --- guarded calls ------------------------------------------------------------------------

std::intptr_t VorbelVST::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                  float opt, bool rethrow) {
    // Nothing reaches the plug-in before its entry point has returned or after effClose. The
    // opcode range also keeps the name lookup in the handler below inside its table. The 0
    // returned here looks the same as a plug-in's own answer of 0.
    if (!effect_ || !dispatcher_ || closed_ || opcode < 0 || opcode >= kEffectOpcodeCount)
        return 0;
    try {
        return dispatcher_(effect_, opcode, index, value, ptr, opt);
    } catch (...) {
        // The arguments are part of the text, and reportOnce compares whole texts, so the same
        // opcode failing with another index or value is logged separately.
        std::ostringstream text;
        text << "crashed on " << kEffectOpcodeNames[opcode] << " with " << index << " " << value << " " << ptr
             << " " << opt;
        reportOnce(text.str());
        // The caller that asks for it gets a plain runtime_error in place of whatever the plug-in
        // threw; otherwise the failure reads as the answer 0.
        if (rethrow)
            throw std::runtime_error("plug-in call failed");
        return 0;
    }
}

float VorbelVST::getPluginParameter(std::int32_t index) {
    if (!effect_ || !getParameter_ || closed_)
        return 0.0f;
    try {
        return getParameter_(effect_, index);
    } catch (...) {
        reportOnce("crashed on getParameter " + std::to_string(index));
        return 0.0f;
    }
}

void VorbelVST::setPluginParameter(std::int32_t index, float value) {
    if (!effect_ || !setParameter_ || closed_)
        return;
    try {
        setParameter_(effect_, index, value);
    } catch (...) {
        std::ostringstream text;
        text << "crashed on setParameter " << index << " for val " << value;
        reportOnce(text.str());
    }
}

void VorbelVST::reportOnce(const std::string& text) {
    // insert reports false in second when the text is already in the set, so a plug-in that throws
    // in every block fills one log line and not thousands.
    if (!reported_.insert(text).second)
        return;
    TraceLog::info("VST: " + typeName + " " + text);
}

// --- loading ----------------------------------------------------------------------------

bool VorbelVST::failLoad(bool releaseLibrary) {
    // The return value is false in every case, which lets callers end with "return
    // failLoad(true)". Clearing libraryHeld_ keeps the destructor from releasing the same path a
    // second time, and the null effect_ makes dispatch and isLoaded treat the module as empty.
    if (releaseLibrary && libraryHeld_) {
        VSTDLLCache::instance().releasePath(path_);
        libraryHeld_ = false;
    }
    effect_ = nullptr;
    return false;
}

bool VorbelVST::openLibrary() {
    library_ = VSTDLLCache::instance().get(path_);
    if (!library_)
        return false;
    // Set only once the cache has handed out a handle, so that each successful get is matched by
    // one releasePath, in failLoad or in the destructor.
    libraryHeld_ = true;
    // The current entry name is tried first and "main" is only the fallback for older libraries.
    auto entry = reinterpret_cast<PluginEntryProc>(dlsym(library_, "VSTPluginMain"));
    foundVSTPluginMain_ = entry != nullptr;
    if (!entry)
        entry = reinterpret_cast<PluginEntryProc>(dlsym(library_, "main"));
    if (!entry) {
        TraceLog::errorf("VST: %s has no entry point", path_.c_str());
        return failLoad(true);
    }
    AEffect* e = nullptr;
    try {
        // A plug-in may call audioMaster before this returns, when effect_ is still null and
        // resvd1 does not yet point to the module. That is why init sets currentPluginId and
        // currentPluginPath beforehand.
        e = entry(&VorbelVST::audioMaster);
    } catch (...) {
        e = nullptr;
    }
    if (!e) {
        TraceLog::error("VSTPluginMain returned 0?!?");
    } else {
        effect_ = e;
        dispatcher_ = e->dispatcher;
        getParameter_ = e->getParameter;
        setParameter_ = e->setParameter;
        processAccumulating_ = e->process;
        processReplacing_ = e->processReplacing;
        // A null pointer here means single precision: usesDoublePrecision tests nothing else, and
        // init switches doubles off by clearing it. The flag is checked because the field has no
        // meaning without it.
        processDouble_ = (e->flags & effFlagsCanDoubleReplacing) ? e->processDoubleReplacing : nullptr;
        // audioMaster is static, so the module's address is kept in a field the ABI reserves for
        // the host. The destructor zeroes it before closing the plug-in.
        e->resvd1 = reinterpret_cast<std::intptr_t>(this);
    }
    setAttribute("uniqueID", std::to_string(e ? e->uniqueID : 0));
    if (!e)
        guiState = 2;
    else if (e->flags & effFlagsHasEditor)
        guiState = 1;
    else
        guiState = e->numParams < 1 ? 2 : 0;
    // Debian's DPF builds export only "main" and ignore effIdentify: the
    // magic is enough for them.
    const bool expected = e && e->magic == kEffectMagic;
    // The function pointers may already be copied when the magic is wrong. failLoad resets
    // effect_, and that alone makes the guarded calls refuse to use them.
    if (!expected) {
        TraceLog::error("pEffect is 0 or not the kind we expect");
        return failLoad(true);
    }
    return true;
}

void VorbelVST::negotiateIOConfig() {
    const std::int32_t id = effect_->uniqueID;
    if (id == fourCC('p', 'l', 'a', 'y') || id == fourCC('v', 's', 'e', 'p'))
        configRequested_ = false;
    // The plug-in's own counts are the starting point, and they stand unless a requested
    // configuration is accepted below.
    sampleInCount = static_cast<std::uint32_t>(effect_->numInputs);
    sampleOutCount = static_cast<std::uint32_t>(effect_->numOutputs);
    if (!configRequested_) {
        TraceLog::infof("No io config using %d ins %d outs", effect_->numInputs, effect_->numOutputs);
        return;
    }
    TraceLog::info("uses IO Config");
    VstSpeakerArrangement in{}, out{};
    auto setArr = [](VstSpeakerArrangement& a, std::int32_t type, std::int32_t n) {
        std::memset(&a, 0, sizeof a);
        a.type = type;
        a.numChannels = n;
    };
    // First guess of the speaker type from the channel count. Six channels are 5.1 in both
    // directions, eight are 7.1 only for outputs, and any other count, such as 4 or 8 inputs, is
    // labelled stereo while numChannels still carries the real number.
    auto firstType = [](std::int32_t n, bool output) {
        if (n == 1)
            return static_cast<std::int32_t>(kSpeakerArrMono);
        if (n == 6)
            return static_cast<std::int32_t>(kSpeakerArr51);
        if (n == 8 && output)
            return static_cast<std::int32_t>(kSpeakerArr71Music);
        return static_cast<std::int32_t>(kSpeakerArrStereo);
    };
    // A plug-in without inputs is offered an empty input arrangement whatever configIns_ says, and
    // its input count stays 0.
    const bool hasInputs = effect_->numInputs > 0;
    if (hasInputs)
        setArr(in, firstType(configIns_, false), configIns_);
    else
        setArr(in, kSpeakerArrEmpty, 0);
    setArr(out, firstType(configOuts_, true), configOuts_);
    bool ok = dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&in), &out) != 0;
    if (!ok) {
        // Second try for plug-ins that refuse the surround types: only the type changes to stereo,
        // the channel count stays. With 6 in and 2 out requested, the input becomes stereo with 6
        // channels and the output is sent as before. This time only an answer of exactly 1 is
        // accepted.
        const bool retryIn = hasInputs && configIns_ == 6;
        const bool retryOut = configOuts_ == 6 || configOuts_ == 8;
        if (retryIn || retryOut) {
            if (retryIn)
                setArr(in, kSpeakerArrStereo, 6);
            if (retryOut)
                setArr(out, kSpeakerArrStereo, configOuts_);
            ok = dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&in), &out) == 1;
        }
    }
    if (ok) {
        TraceLog::infof("ioConfig successful with %d ins %d outs", configIns_, configOuts_);
        // These counts come from the request and not from the effect, so they can differ from
        // numInputs and numOutputs. init compares the two for its workarounds.
        sampleInCount = hasInputs ? static_cast<std::uint32_t>(configIns_) : 0;
        sampleOutCount = static_cast<std::uint32_t>(configOuts_);
    } else {
        TraceLog::errorf("ioConfig failed reverting to %d ins %d outs", effect_->numInputs, effect_->numOutputs);
        // With the flag cleared, updatePinNames compares the port counts with the effect's again.
        configRequested_ = false;
    }
}

void VorbelVST::readCapabilities() {
    // canDo may answer -1 for no and 0 for not known; both count as no.
    auto canDo = [this](const char* what) { return dispatch(effCanDo, 0, 0, const_cast<char*>(what)) > 0; };
    sendVstEvents_ = canDo("sendVstEvents");
    sendVstMidiEvent_ = canDo("sendVstMidiEvent");
    sendVstMidiEventWithPorts_ = canDo("sendVstMidiEventWithPorts");
    sendVstTimeInfo_ = canDo("sendVstTimeInfo");
    receiveVstEvents_ = canDo("receiveVstEvents");
    receiveVstMidiEvent_ = canDo("receiveVstMidiEvent");
    receiveVstMidiEventWithPorts_ = canDo("receiveVstMidiEventWithPorts");
    receiveVstTimeInfo_ = canDo("receiveVstTimeInfo");
    midiInCount = 0;
    midiOutCount = 0;
    // Later tests override earlier ones: a synth that answers no to everything still gets one MIDI
    // input, and one that accepts ports gets 16.
    if (receiveVstMidiEvent_ || (effect_->flags & effFlagsIsSynth))
        midiInCount = 1;
    if (receiveVstMidiEventWithPorts_)
        midiInCount = 16;
    if (sendVstMidiEvent_) {
        TraceLog::info("CanDo - sendVstMidiEvent");
        midiOutCount = 1;
    }
    if (sendVstMidiEventWithPorts_)
        midiOutCount = 16;
    // Without this flag init does not register the module as a sync source, and it adds a
    // post-clock listener only if there are no output ports.
    if (sendVstTimeInfo_ &&
        (vorbelvst::isNativeInstruments(vendor_) || vendor_ == "Plug and Mix")) {
        TraceLog::info("can't really do sendVstTimeInfo so turning it off");
        sendVstTimeInfo_ = false;
    }
}

bool VorbelVST::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    dspInfo = info;
    VSTHostContext::currentPluginId = 0;
    VSTHostContext::currentPluginPath = path_;
    engineBlock_ = info ? static_cast<std::uint32_t>(info->bufferSize) : 0;

    if (!vorbelvst::pathExists(path_)) {
        InstanceEvent event{};
        event.setText("Plugin found in VST cache but not on disk!\nPlease rescan your plugins and retry!");
        postInstanceEvent(ErrorMessage, &event);
        guiState = 2;
        sampleInCount = sampleOutCount = midiInCount = midiOutCount = 0;
        createChannels();
        return false;
    }
    if (vorbelvst::isNativeInstruments(vendor_)) {
        loadWithEventLoop_ = true;
        TraceLog::info(typeName + " will use load with eventloop");
        TraceLog::info(typeName + " will not get edit key opcodes");
        editKeys_ = false;
    }
    // The stored uniqueID attribute wins over the type id. It must be set before openLibrary,
    // which runs the plug-in's entry point.
    VSTHostContext::currentPluginId =
        vorbelvst::leadingInteger(hasAttribute("uniqueID") ? getAttribute("uniqueID") : getTypeId());
    if (!openLibrary())
        return false;

    TraceLog::info("VST loaded " + typeName + " by " + vendor_);
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(info->sampleRate));
    dispatch(effSetBlockSize, 0, info->bufferSize);

#if VORBEL_DOUBLE_SAMPLES
    // Anything but 1 means the plug-in did not accept doubles, and the module falls back to
    // floats.
    if (dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64) != 1) {
        processDouble_ = nullptr;
    } else if (processDouble_) {
        // The buffer is generous and its last byte is forced to zero, so the text ends inside it
        // whatever the plug-in wrote. The name becomes the middle part of the config key.
        char product[512] = {};
        dispatch(effGetProductString, 0, 0, product);
        product[511] = '\0';
        std::int32_t disabled = 0;
        readConfigInt(vendor_ + "." + product + ".disablevstdoubleprecision", disabled);
        if (disabled == 1) {
            processDouble_ = nullptr;
            TraceLog::info("double precision processing disabled");
        }
    }
#else
    // 32-bit samples: the plug-in processes floats.
    processDouble_ = nullptr;
#endif

    // Filled before the first resume, since a plug-in may ask the host for the time while it
    // resumes.
    fillDefaultTimeInfo();
    dispatch(effMainsChanged, 0, 1);
    dispatch(effMainsChanged, 0, 0);

    // active is still 0 here, but effect_ and the library stay held: the destructor then skips the
    // suspend and the listeners, yet still sends effClose and releases the library.
    if (!pinsInRange(effect_->numInputs, effect_->numOutputs)) {
        TraceLog::errorf("VST: %s declares %d inputs and %d outputs: refused", typeName.c_str(), effect_->numInputs,
                         effect_->numOutputs);
        sampleInCount = sampleOutCount = midiInCount = midiOutCount = 0;
        createChannels();
        return false;
    }
    negotiateIOConfig();
    // The counts the plug-in declares after negotiation, kept beside the port counts.
    // allocatePluginBuffers uses the larger of each pair, so with 2 accepted and 4 declared the
    // plug-in still finds 4 valid pointers.
    realOutputs_ = static_cast<std::uint32_t>(effect_->numOutputs);
    realInputs_ = static_cast<std::uint32_t>(effect_->numInputs);
    if (effect_->uniqueID == fourCC('P', 't', '6', 'q') && effect_->version > 602 &&
        sampleOutCount != realOutputs_) {
        TraceLog::error("enabling outputs workaround to prevent crash because SetSpeakerArrangement returns a false positive");
        outputsWorkaround_ = true;
    } else if (sampleInCount < realInputs_ && vendor_ == "FabFilter") {
        TraceLog::error("enabling inputs workaround to prevent crash because SetSpeakerArrangement returns true BUT I STILL NEED MORE INPUTS THAN ACCEPTED!!");
        inputsWorkaround_ = true;
    }

    latency_.store(static_cast<float>(effect_->initialDelay));
    const std::intptr_t tail = dispatch(effGetTailSize);
    tailSize_.store(tail);
    {
        std::ostringstream line;
        line << "VSTPlugin(" << path_ << ") name(" << typeName << ") version(" << dispatch(effGetVendorVersion)
             << ") loaded using VST version " << dispatch(effGetVstVersion) << " latency: " << effect_->initialDelay;
        if (tail > 1)
            line << " tail size: " << tail;
        TraceLog::info(line.str());
    }
    if (typeName.find("Absynth 2.") != std::string::npos) {
        TraceLog::info("Enabling makes-me-sick-always-need-to-send-processEvents-even-when-theres-no-event-for-a-plugin-that-i-wont-name workaround");
        alwaysSendEvents_ = true;
    }
    numParams_ = effect_->numParams;
    TraceLog::infof(" with %d parameters", numParams_);
    // A count outside the range does not fail the load; the plug-in runs without parameters.
    if (numParams_ < 0 || numParams_ > kMaxParameters) {
        reportOnce("declares " + std::to_string(numParams_) + " parameters: none are used.");
        numParams_ = 0;
    }
    readCapabilities();
    if (receiveVstTimeInfo_)
        capabilities |= CapSyncFollower;

    readProgramsAtLoad();

    eventsBlock_.assign(vstEventsBytes(kMaxEvents), 0);
    eventStorage_.assign(kMaxEvents, VstMidiEvent{});
    carriedNoteOffs_.reserve(kMaxCarried);
    keptEvents_.reserve(kMaxEvents);
    // From here isLoaded() is true for the steps below, so the failure exit after createChannels
    // has to reset it.
    active = 1;

    // 0x7FFF is 32767, below kMaxParameters, so the range check above lets it through and it needs
    // its own test.
    if (numParams_ == 0x7FFF) {
        reportOnce("doesnt initialize variables and expect it to works?!");
        numParams_ = 0;
    }
    // Values for indices the plug-in does not have are skipped. The rest reach the plug-in before
    // its parameters are created.
    if (getTypeId().find("1836019532") == std::string::npos)
        for (const auto& [index, value] : pendingValues_)
            if (index >= 0 && index < numParams_)
                setPluginParameter(index, value);
    createPluginParameters();
    applyLateParameters(*this, false);

    // Taken before the extra port is added: with 2 plug-in outputs it stays 2 while sampleOutCount
    // becomes 3, and the latency port has index 2.
    pluginOutputs_ = sampleOutCount;
    if (latency_.load() > 0.0f) {
        TraceLog::info(typeName + " adding an extra output for latency");
        ++sampleOutCount;
    }
    if (midiInCount == 0 && wantsMIDI_) {
        midiInCount = 1;
        receiveVstMidiEvent_ = true;
    }
    if (!createChannels() || !allocatePluginBuffers()) {
        active = 0;
        return false;
    }
    nameLatencyOutput();
    initialised_ = true;
    // Counts pluginOutputs_ and not sampleOutCount, because the plug-in knows nothing of the
    // latency port.
    for (std::uint32_t i = 0; i < pluginOutputs_; ++i)
        dispatch(effConnectOutput, static_cast<std::int32_t>(i), 1);
    for (std::uint32_t i = 0; i < sampleInCount; ++i)
        dispatch(effConnectInput, static_cast<std::int32_t>(i), 1);
    updatePinNames();
    // The two flags record what was really registered, so the destructor removes just that. The
    // idle listeners need no flag, as they are added whenever there is a context.
    if (context) {
        if (sendVstTimeInfo_)
            capabilities |= CapSyncSource;
        if (sendVstTimeInfo_ && context->getSyncSourceManager()) {
            context->getSyncSourceManager()->addSource(this);
            syncSourceRegistered_ = true;
        }
        if (sendVstTimeInfo_ || getChannels(DirectionOutput).empty()) {
            context->addPostClockListener(this);
            clockRegistered_ = true;
        }
        context->addNonGuiIdleListener(this);
        context->addGuiIdleListener(this);
    }
    initDSP();
    parameterChanged(kSendNotesOffId, getParameter(kSendNotesOffId));
    return true;
}


bool VorbelVST::allocatePluginBuffers() {
    freePluginBuffers();
    const std::size_t block = engineBlock_;
    // A mono input still gets two buffers, so inBuffers can exceed sampleInCount.
    const std::size_t inBuffers = sampleInCount == 1 ? 2 : sampleInCount;
    const std::size_t padIns = std::max<std::size_t>(inBuffers, realInputs_);
    const std::size_t padOuts = std::max<std::size_t>({pluginOutputs_, realOutputs_, std::size_t{2}});
    inDoubleStorage_.assign(inBuffers * block, 0.0);
    inFloatStorage_.assign(inBuffers * block, 0.0f);
    inDouble_.assign(padIns, nullptr);
    inFloat_.assign(padIns, nullptr);
    // Channels lie one after another in one allocation: with a block of 512, channel 2 starts at
    // sample 1024. assign may move the storage, so the pointers are taken only after it.
    for (std::size_t i = 0; i < inBuffers; ++i) {
        inDouble_[i] = inDoubleStorage_.data() + i * block;
        inFloat_[i] = inFloatStorage_.data() + i * block;
    }
    outFloatStorage_.assign(std::max<std::size_t>(pluginOutputs_, 1) * block, 0.0f);
    outFloat_.assign(padOuts, nullptr);
    for (std::size_t i = 0; i < pluginOutputs_; ++i)
        outFloat_[i] = outFloatStorage_.data() + i * block;
    outDouble_.assign(padOuts, nullptr);
#if !VORBEL_DOUBLE_SAMPLES
    outDoubleStorage_.assign(std::max<std::size_t>(pluginOutputs_, 1) * block, 0.0);
#endif
    spareDouble_.assign(block, 0.0);
    spareFloat_.assign(block, 0.0f);
    // Pins the plug-in reads or writes beyond the declared ones get the
    // spare buffers.
    for (std::size_t i = inBuffers; i < padIns; ++i) {
        // All surplus inputs share one block per precision, so their number costs pointers and no
        // sample memory.
        inDouble_[i] = spareDouble_.data();
        inFloat_[i] = spareFloat_.data();
    }
    for (std::size_t i = pluginOutputs_; i < padOuts; ++i)
        outFloat_[i] = spareFloat_.data();
    return true;
}

void VorbelVST::freePluginBuffers() {
    inDoubleStorage_.clear();
    inFloatStorage_.clear();
    outFloatStorage_.clear();
    inDouble_.clear();
    inFloat_.clear();
    outFloat_.clear();
    outDouble_.clear();
}

void VorbelVST::nameLatencyOutput() {
    if (sampleOutCount <= pluginOutputs_)
        return;
    std::vector<ChannelInfo>& outs = getChannels(DirectionOutput);
    for (ChannelInfo& c : outs)
        if (c.kind == PortKind::Sample && c.indexInKind == pluginOutputs_)
            c.name = "Latency in samples";
}

void VorbelVST::updatePinNames() {
    if (!effect_)
        return;
    // After an accepted configuration the port counts follow the request, so comparing them with
    // the effect's fields would reject valid plug-ins.
    if (!configRequested_) {
        if (sampleInCount != static_cast<std::uint32_t>(effect_->numInputs)) {
            TraceLog::errorf("%s Number of input channels changed?? unsupported! old:%u new:%d", typeName.c_str(),
                             sampleInCount, effect_->numInputs);
            return;
        }
        if (pluginOutputs_ != static_cast<std::uint32_t>(effect_->numOutputs)) {
            TraceLog::errorf("%s Number of output channels changed?? unsupported! old:%u new:%d",
                             typeName.c_str(), pluginOutputs_, effect_->numOutputs);
            return;
        }
    }
    auto rename = [this](int direction, std::uint32_t count, std::int32_t opcode) {
        std::vector<ChannelInfo>& ports = getChannels(direction);
        for (std::uint32_t i = 0; i < count; ++i) {
            VstPinProperties pin{};
            if (dispatch(opcode, static_cast<std::int32_t>(i), 0, &pin) == 0)
                continue;
            // The plug-in wrote these bytes, so both labels are terminated by hand before they are
            // read as strings. The long label is preferred, and an empty pair leaves the port's
            // name alone.
            pin.label[63] = '\0';
            pin.shortLabel[7] = '\0';
            const std::string name = pin.label[0] ? pin.label : pin.shortLabel;
            if (name.empty())
                continue;
            for (ChannelInfo& c : ports)
                if (c.kind == PortKind::Sample && c.indexInKind == i)
                    c.name = name;
        }
    };
    rename(DirectionInput, sampleInCount, effGetInputProperties);
    // Stops at pluginOutputs_, which leaves the latency port's name untouched.
    rename(DirectionOutput, pluginOutputs_, effGetOutputProperties);
}

// --- DSP context --------------------------------------------------------------------------

bool VorbelVST::resetDSPInfo(DSPInfo* info) {
    const bool ok = Vorbel::resetDSPInfo(info);
    return ok;
}

void VorbelVST::dspInfoChanged() {
    if (!isLoaded() || !dspInfo)
        return;
    // Must be updated before allocatePluginBuffers, which takes the block length from it.
    engineBlock_ = static_cast<std::uint32_t>(dspInfo->bufferSize);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(dspInfo->sampleRate));
    dispatch(effSetBlockSize, 0, dspInfo->bufferSize);
    timeInfo_.sampleRate = dspInfo->sampleRate;
    dispatch(effMainsChanged, 0, 1);
    dispatch(effMainsChanged, 0, 0);
    allocatePluginBuffers();
    nameLatencyOutput();
    updatePinNames();
}

// --- idle -----------------------------------------------------------------------------------

void VorbelVST::OnIdle(double) {
    if (!isLoaded())
        return;
    // A pending refresh takes the place of the editor's idle call in that round.
    if (refreshPending_.load())
        deferredRefresh();
    else if (editorOpen_ && editorWindow_ && editorWindow_->isShown())
        dispatch(effEditIdle);
}

void VorbelVST::onNonGuiIdle() {
    // An answer of 0 ends the idle calls until needsIdle_ is set again.
    if (isLoaded() && needsIdle_.load() != 0)
        needsIdle_.store(dispatch(effIdle) != 0 ? 1 : 0);
}

// --- destruction ------------------------------------------------------------------------

VorbelVST::~VorbelVST() {
    TraceLog::info(typeName + " dtor in");
    if (isLoaded()) {
        // A plug-in suspended by stop is not suspended twice (DPF asserts).
        if (resumed_)
            dispatch(effMainsChanged, 0, 0);
        if (VorbelContext* context = getContext()) {
            if (syncSourceRegistered_ && context->getSyncSourceManager())
                context->getSyncSourceManager()->removeSource(this);
            if (clockRegistered_)
                context->removePostClockListener(this);
            context->removeNonGuiIdleListener(this);
            context->removeGuiIdleListener(this);
        }
    }
    // Windows go before the plug-in: its editor is closed while it lives.
    closeWindowsForGood();
    // Tested apart from isLoaded(), because an init that failed late leaves an effect that still
    // has to be closed.
    if (effect_) {
        // DPF frees the effect in effClose: nothing touches it afterwards.
        effect_->resvd1 = 0;
        effect_->resvd2 = 0;
        // The reserved fields are already zero, so a host callback made during effClose finds no
        // module address in them.
        dispatch(effClose);
        closed_ = true;
        effect_ = nullptr;
    }
    // Comes last because the plug-in's code has to stay mapped until effClose has returned.
    if (libraryHeld_)
        VSTDLLCache::instance().releasePath(path_);
    TraceLog::info(typeName + " dtor out");
}

} // namespace kestro
