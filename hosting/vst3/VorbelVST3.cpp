// Loading a VST3 class into a module: bundle, factory, component,
// processor, controller (its own object or the component), buses, the
// sample precision (settled before the first setupProcessing, which some
// plug-ins accept only once), latency, connection points, component state
// to controller, parameters. A failure releases what was made and leaves
// the module inactive with a log line; it is never processed.

#include "hosting/vst3/VorbelVST3.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "hosting/vst3/VST3DLLCache.h"
#include "hosting/vst3/VST3Host.h"
#include "hosting/vst3/VST3MemoryStream.h"
#include "platform/runloop/VST3RunLoop.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace kestro {

using namespace vst3;

namespace {
namespace vorbelvst3 {

// A bundle may be a directory, and stat succeeds for that as well as for a plain file.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The pointer returned carries a reference that the caller has to drop, for instance with
// releaseInto. Null when the object is null or refuses the interface.
template <typename T>
T* query(FUnknown* object, const IID& iid) {
    if (!object)
        return nullptr;
    void* out = nullptr;
    if (object->queryInterface(iid.data(), &out) != kResultOk)
        return nullptr;
    return static_cast<T*>(out);
}

// Nulls the pointer after the release, so a second call does nothing. This lets releasePlugin run
// again in the destructor after a failed load.
template <typename T>
void releaseInto(T*& object) {
    if (object)
        object->release();
    object = nullptr;
}

} // namespace vorbelvst3
} // namespace

// --- handler faces -------------------------------------------------------------------------

tresult VorbelVST3Handler::queryInterface(const TUID iid, void** obj) {
    // Each interface needs its own cast, because the base subobjects of a class with several bases
    // have different addresses and the plug-in calls through the exact pointer it gets. FUnknown
    // shares the IComponentHandler face, so it is answered with the same pointer each time.
    if (FUnknown_iid.matches(iid) || IComponentHandler_iid.matches(iid))
        *obj = static_cast<IComponentHandler*>(this);
    else if (IComponentHandler2_iid.matches(iid))
        *obj = static_cast<IComponentHandler2*>(this);
    else if (IComponentHandler3_iid.matches(iid))
        *obj = static_cast<IComponentHandler3*>(this);
    else if (IUnitHandler_iid.matches(iid))
        *obj = static_cast<IUnitHandler*>(this);
    else if (IPlugFrame_iid.matches(iid))
        *obj = static_cast<IPlugFrame*>(this);
    else if (IRunLoop_iid.matches(iid))
        // A Linux view finds the host's run loop through its frame.
        *obj = static_cast<IRunLoop*>(&module_.runLoop());
    else {
        *obj = nullptr;
        return kNoInterface;
    }
    return kResultOk;
}

tresult VorbelVST3Handler::performEdit(ParamID id, ParamValue value) { return module_.performEdit(id, value); }
tresult VorbelVST3Handler::restartComponent(std::int32_t flags) { return module_.restartComponent(flags); }
tresult VorbelVST3Handler::resizeView(IPlugView* view, ViewRect* newSize) { return module_.resizeView(view, newSize); }

tresult VorbelVST3Handler::setDirty(TBool state) {
    // Only a set flag is reported as a change of the layout; clearing it is accepted without
    // effect.
    if (state)
        module_.postInstanceEvent(LayoutModified);
    return kResultOk;
}

void* VorbelVST3Handler::createContextMenu(IPlugView*, const ParamID*) {
    TraceLog::info("createContextMenu");
    return nullptr;
}

tresult VorbelVST3Handler::notifyProgramListChange(ProgramListID, std::int32_t) {
    TraceLog::info("notifyProgramListChange");
    return kResultOk;
}

// --- class ids ----------------------------------------------------------------------------

std::string VorbelVST3::classIdText(const char* cid) {
    // Unsigned, because a negative char would be widened with its sign: 0xAB could print as
    // FFFFFFAB instead of AB.
    const auto* b = reinterpret_cast<const unsigned char*>(cid);
    char text[40];
    // The bytes are printed in memory order, without swapping the leading groups. The result has
    // 38 characters, 32 digits, 4 dashes and 2 braces, which with the terminator fit into the 40.
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The inverse of classIdText, into a buffer of at least 16 bytes. The buffer is cleared before the
// checks, so a refused text leaves zeros in it and not stray bytes.
bool VorbelVST3::parseClassId(const std::string& text, char* cid) {
    std::memset(cid, 0, 16);
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    std::string hex;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        // The dashes of the 38-character form: the brace is at 0 and eight digits at 1 to 8, so
        // the first dash is at 9, and groups of four digits put the next ones at 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-')
                return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        hex += c;
    }
    // The 36 inner characters less 4 dashes leave exactly 32 checked digits, so stoi cannot throw
    // here. The pair "7F" becomes the byte 0x7F.
    for (int k = 0; k < 16; ++k)
        cid[k] = static_cast<char>(std::stoi(hex.substr(static_cast<std::size_t>(2 * k), 2), nullptr, 16));
    return true;
}

// --- construction ------------------------------------------------------------------------------

VorbelVST3::VorbelVST3(const std::string& classId, const std::string& displayName, const std::string& vendor,
                       const std::string& bundlePath)
    : classId_(classId), bundlePath_(bundlePath), vendor_(vendor), pluginName_(displayName),
      runLoop_(std::make_unique<VST3RunLoop>()) {
    setTypeId(classId);
    typeName = displayName;
    // Stays 0 until init has gone through; dspInfoChanged and setOffline do nothing before that.
    active = 0;
    guiState = 1;
    capabilities |= CapSyncFollower;
    // Reserved up front, so that filling these lists up to the given room allocates nothing.
    noteEvents_.reserve(kNoteRoom);
    noteOrder_.reserve(kNoteRoom);
    carriedNoteOffs_.reserve(kNoteRoom);
    toProcessor_.reserve(kHandOverRoom);
    toController_.reserve(kHandOverRoom);
    guiScratch_.reserve(kHandOverRoom);
}

// The order counts: the UI is closed while the plug-in still exists, and the idle listener is
// removed before the objects it could reach are released.
VorbelVST3::~VorbelVST3() {
    closeUI();
    if (idleRegistered_ && getContext())
        getContext()->removeGuiIdleListener(this);
    releasePlugin();
    freeBuffers();
}

// Takes down whatever init has built so far. Each step tests its own pointer or flag and resets
// it, so the method works after a failure at any stage and may run twice.
void VorbelVST3::releasePlugin() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Processing stops before the component is deactivated, the reverse of the start order in
        // setOffline.
        if (processing_ && audioProcessor_)
            audioProcessor_->setProcessing(false);
        if (processing_ && component_)
            component_->setActive(false);
        processing_ = false;
    }
    // Both ends must still be alive to be disconnected from each other, so this comes before any
    // terminate.
    connectPoints(false);
    if (controller_ && !controllerIsComponent_)
        controller_->setComponentHandler(nullptr);
    // A controller that is the component is left out here, as the component's own terminate below
    // covers it; otherwise one object would be terminated twice.
    if (controller_ && controllerInitialised_ && !controllerIsComponent_)
        controller_->terminate();
    // These interfaces were queried from the controller and hold references of their own, which
    // are given back before the controller's.
    vorbelvst3::releaseInto(midiMapping_);
    vorbelvst3::releaseInto(unitInfo_);
    vorbelvst3::releaseInto(controller_);
    vorbelvst3::releaseInto(audioProcessor_);
    // Some vendors' components crash in terminate unless they are of a
    // version known to survive it: those are only released.
    if (component_ && componentInitialised_ && (vendor_ != "Waves" || wavesTerminate_))
        component_->terminate();
    vorbelvst3::releaseInto(component_);
    vorbelvst3::releaseInto(factory_);
    controllerInitialised_ = componentInitialised_ = false;
    controllerIsComponent_ = false;
    // The library goes last, because the code of the objects released above lives in it.
    if (bundle_) {
        VST3DLLCache::instance().release(bundlePath_, false);
        bundle_ = nullptr;
    }
}

// Tells whether the version string of the class cid contains the given text. False also when the
// factory offers no IPluginFactory2 or does not list the class.
bool VorbelVST3::classVersionHas(const char* cid, const char* text) const {
    void* second = nullptr;
    if (!factory_ || factory_->queryInterface(IPluginFactory2_iid.data(), &second) != kResultOk || !second)
        return false;
    auto* factory2 = static_cast<IPluginFactory2*>(second);
    bool found = false;
    const std::int32_t count = factory2->countClasses();
    for (std::int32_t i = 0; i < count; ++i) {
        PClassInfo2 info{};
        if (factory2->getClassInfo2(i, &info) != kResultOk || std::memcmp(info.cid, cid, 16) != 0)
            continue;
        // The plug-in fills this array and need not terminate it, while strstr reads up to a
        // terminator.
        info.version[sizeof info.version - 1] = '\0';
        found = std::strstr(info.version, text) != nullptr;
        break;
    }
    factory2->release();
    return found;
}

void VorbelVST3::failLoad() {
    releasePlugin();
    active = 0;
}

// Links or unlinks component and controller in both directions, as each side has to know the other
// to send it messages. Nothing happens when one object plays both parts or when either side lacks
// IConnectionPoint.
void VorbelVST3::connectPoints(bool connect) {
    if (!component_ || !controller_ || controllerIsComponent_)
        return;
    auto* a = vorbelvst3::query<IConnectionPoint>(component_, IConnectionPoint_iid);
    auto* b = vorbelvst3::query<IConnectionPoint>(controller_, IConnectionPoint_iid);
    if (a && b) {
        if (connect) {
            // A refused connection is only logged, and the load goes on.
            if (const tresult r = a->connect(b); r != kResultOk)
                TraceLog::error("connect1 failed: " + std::to_string(r));
            if (const tresult r = b->connect(a); r != kResultOk)
                TraceLog::error("connect2 failed: " + std::to_string(r));
        } else {
            a->disconnect(b);
            b->disconnect(a);
        }
    }
    // Drops the references from the two queries above, also when only one of them succeeded.
    vorbelvst3::releaseInto(a);
    vorbelvst3::releaseInto(b);
}

// --- init -----------------------------------------------------------------------------------

bool VorbelVST3::init(VorbelContext* context, DSPInfo* info) {
    TraceLog::info("attempting to load : " + pluginName_);
    setContext(context);
    dspInfo = info;
    if (!vorbelvst3::pathExists(bundlePath_)) {
        InstanceEvent event{};
        event.setText("Plugin found in VST3 cache but not on disk!\nPlease rescan your plugins and retry!");
        postInstanceEvent(ErrorMessage, &event);
        guiState = 2;
        // With all counts at zero the module gets no ports from the plug-in, while the event above
        // tells the user why.
        sampleInCount = sampleOutCount = midiInCount = midiOutCount = 0;
        createChannels();
        return false;
    }
    bool error = false;
    bundle_ = VST3DLLCache::instance().load(bundlePath_, error);
    if (!bundle_) {
        TraceLog::error((error ? "loading error for " : "loading failed for ") + bundlePath_);
        active = 0;
        return false;
    }
    // The entry point is looked up by its exported name; a library without it cannot supply a
    // factory.
    auto getFactory = reinterpret_cast<GetPluginFactoryProc>(dlsym(bundle_, "GetPluginFactory"));
    if (!getFactory) {
        TraceLog::error("no plugin factory!");
        failLoad();
        return false;
    }
    factory_ = getFactory();
    if (!factory_) {
        TraceLog::error("the plugin factory is null for " + bundlePath_);
        failLoad();
        return false;
    }
    char cid[16];
    parseClassId(classId_, cid);
    // Asked here and stored, because releasePlugin needs the answer after the factory has been
    // released at the end of init.
    if (vendor_ == "Waves")
        wavesTerminate_ = classVersionHas(cid, "9.3");
    void* object = nullptr;
    tresult r = factory_->createInstance(cid, IComponent_iid.data(), &object);
    if (r != kResultOk || !object) {
        TraceLog::error("failed to create component instance : " + std::to_string(r));
        failLoad();
        return false;
    }
    component_ = static_cast<IComponent*>(object);
    // Checked before initialize: a component that cannot process audio is dropped while
    // componentInitialised_ is still false, so releasePlugin does not call terminate on it.
    audioProcessor_ = vorbelvst3::query<IAudioProcessor>(component_, IAudioProcessor_iid);
    if (!audioProcessor_) {
        TraceLog::error("failed to get an audioprocessor for " + pluginName_);
        TraceLog::error("Failed to create instance of " + pluginName_);
        failLoad();
        return false;
    }
    if ((r = component_->initialize(VST3Host::instance())) != kResultOk) {
        TraceLog::error("component failed to initialize! : " + std::to_string(r));
        failLoad();
        return false;
    }
    // Set only after success, since releasePlugin calls terminate only for what was initialised.
    componentInitialised_ = true;

    // There are two layouts. Either the component itself answers for the controller interface and
    // is already initialised, or it names a separate class, which the factory has to create and
    // which needs an initialize of its own.
    if ((controller_ = vorbelvst3::query<IEditController>(component_, IEditController_iid))) {
        TraceLog::info(pluginName_ + " Controller is component");
        controllerIsComponent_ = true;
    } else {
        TUID controllerId{};
        static const char zero[16] = {};
        if (component_->getControllerClassId(controllerId) == kResultOk && std::memcmp(controllerId, zero, 16) != 0) {
            // Still points to the component from above. Without the reset, a call that reports
            // success but sets nothing would pass the component off as the controller.
            object = nullptr;
            r = factory_->createInstance(controllerId, IEditController_iid.data(), &object);
            if (r == kResultOk && object)
                controller_ = static_cast<IEditController*>(object);
        }
        // Later steps all need a controller: without one the module stays inactive.
        if (!controller_) {
            TraceLog::error("no usable edit controller for " + pluginName_);
            failLoad();
            return false;
        }
        if ((r = controller_->initialize(VST3Host::instance())) != kResultOk) {
            TraceLog::error("controller failed to initialize! : " + std::to_string(r));
            failLoad();
            return false;
        }
        controllerInitialised_ = true;
    }
    // The handler is in place before any state is handed over, so edits and restart requests made
    // during the later steps can reach the module.
    if ((r = controller_->setComponentHandler(&handler_)) != kResultOk) {
        TraceLog::error("setComponentHandler failed: " + std::to_string(r));
        failLoad();
        return false;
    }
    TraceLog::info("VST3 loaded " + pluginName_ + " by " + vendor_);
    // Both interfaces are optional: a null pointer only skips the MIDI mapping or the presets
    // further down.
    midiMapping_ = vorbelvst3::query<IMidiMapping>(controller_, IMidiMapping_iid);
    unitInfo_ = vorbelvst3::query<IUnitInfo>(controller_, IUnitInfo_iid);

    sampleInCount = sampleOutCount = midiInCount = midiOutCount = 0;
    // Audio counts are channels summed over the buses, event counts are buses. A stereo main input
    // with a mono side chain gives a sampleInCount of 3, one event input a midiInCount of 1.
    if (!readBuses(kMediaAudio, kDirInput, &inputBuses_, sampleInCount) ||
        !readBuses(kMediaAudio, kDirOutput, &outputBuses_, sampleOutCount) ||
        !readBuses(kMediaEvent, kDirInput, nullptr, midiInCount) ||
        !readBuses(kMediaEvent, kDirOutput, nullptr, midiOutCount)) {
        // A refusal can come after some buses were counted, so the partial counts and maps are
        // cleared to keep the module from claiming channels.
        sampleInCount = sampleOutCount = midiInCount = midiOutCount = 0;
        inputBuses_.clear();
        outputBuses_.clear();
        failLoad();
        return false;
    }

    // The precision first: a plug-in that cannot do 64-bit may refuse a
    // setup that asks for it and stay unconfigured.
    settlePrecision();
    // Taken before the count may grow by one: with 2 plug-in outputs the latency port has index 2,
    // and this is how it is found again for its name.
    latencyOutput_ = sampleOutCount;
    offline_ = info && info->offline.load() != 0;
    // Without DSP info the setup assumes 512 samples at 44100 Hz; setupBuffers falls back to the
    // same block size.
    ProcessSetup setup{offline_ ? kOffline : kRealtime, use32Bit_ ? kSample32 : kSample64,
                       info ? info->bufferSize : 512, info ? info->sampleRate : 44100.0};
    audioProcessor_->setupProcessing(setup);
    // Active just for the latency query. The value must be known before createChannels, because a
    // latency other than zero adds an output to the module.
    component_->setActive(true);
    const std::uint32_t latency = audioProcessor_->getLatencySamples();
    latencySamples_.store(latency);
    if (latency != 0) {
        latencyValue_.store(static_cast<double>(latency));
        TraceLog::info(getName() + " adding an extra output for latency");
        ++sampleOutCount;
    }
    component_->setActive(false);
    if (!createChannels()) {
        failLoad();
        return false;
    }
    if (latency != 0)
        for (ChannelInfo& c : getChannels(DirectionOutput))
            if (c.kind == PortKind::Sample && c.indexInKind == latencyOutput_)
                c.name = "Latency in samples";

    // Connected before the state is handed over, so that component and controller can already
    // exchange messages while the controller takes it.
    connectPoints(true);
    {
        VST3MemoryStream state;
        r = component_->getState(&state);
        // An empty state is nothing to hand over (some plug-ins assert on it).
        if (r == kResultOk && state.size() > 0) {
            // getState leaves the cursor behind the bytes it wrote, so the controller would find
            // nothing to read without this.
            state.rewind();
            const tresult s = controller_->setComponentState(&state);
            if (s != kResultOk && s != kNotImplemented)
                TraceLog::error("setComponentState failed: " + std::to_string(s));
        } else if (r != kResultOk && r != kNotImplemented) {
            TraceLog::error("getState failed: " + std::to_string(r));
        }
    }
    // Relies on the bus maps, the precision and the offline flag settled above.
    setupBuffers();
    importParameters();
    if (midiMapping_ && midiInCount > 0)
        collectMidiAssignments();
    if (unitInfo_) {
        collectPresets();
        collectProgramChangeAssignments();
    }
    programChangeInfos_.clear();
    applyLateParameters(*this, true);
    // Set only now, so that dspInfoChanged and setOffline, which return early while it is 0, never
    // work on a half-built module.
    active = 1;
    TraceLog::info("_ccToParam count : " + std::to_string(ccToParam_.size()));
    TraceLog::info("_pbToParam count : " + std::to_string(pbToParam_.size()));
    TraceLog::info("_cpToParam count : " + std::to_string(cpToParam_.size()));
    TraceLog::info("_pcToParam count : " + std::to_string(pcToParam_.size()));
    // The objects are created and the version has been read, so the factory is no longer needed.
    vorbelvst3::releaseInto(factory_);
    if (context) {
        context->addGuiIdleListener(this);
        idleRegistered_ = true;
    }
    initDSP();
    return true;
}

// Reads and activates the buses of one media type and direction. With a map, each bus is stored
// with its first channel and its channel count; without one, only the number of buses is returned.
// False means that a limit was exceeded, while a bus that cannot be queried is logged and skipped.
bool VorbelVST3::readBuses(std::int32_t media, std::int32_t dir, std::map<std::int32_t, Bus>* audio,
                           std::uint32_t& count) {
    const char* mediaText = media == kMediaAudio ? "audio" : "event";
    const char* dirText = dir == kDirInput ? "input" : "output";
    const std::int32_t n = component_->getBusCount(media, dir);
    if (n > kMaxBuses) {
        TraceLog::error(pluginName_ + " declares " + std::to_string(n) + " " + mediaText + " " + dirText +
                        " buses: refused");
        return false;
    }
    std::uint32_t read = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        BusInfo bus{};
        const tresult r = component_->getBusInfo(media, dir, i, bus);
        if (r != kResultOk) {
            TraceLog::error(std::string("error while querying ") + dirText + " " + mediaText + " bus " +
                            std::to_string(i) + ": " + std::to_string(r));
            continue;
        }
        TraceLog::info(std::string(mediaText) + (bus.busType == kBusAux ? " aux " : " main ") + dirText +
                       " bus : " + std::to_string(i) + " " + toUtf8(bus.name) + " has  " +
                       std::to_string(bus.channelCount) + " channels");
        if (!(bus.flags & 1u))
            TraceLog::info("and is inactive by default");
        // Done for each bus that could be read, also for those flagged as inactive by default,
        // because the module offers ports for them.
        if (const tresult a = component_->activateBus(media, dir, i, 1); a != kResultOk)
            TraceLog::error("activateBus failed: " + std::to_string(a));
        if (audio) {
            const std::int32_t channels = bus.channelCount < 0 ? 0 : bus.channelCount;
            // Compares with the room left instead of adding first, so a huge channel count cannot
            // overflow. Buses of 2 and 1 channels are stored as {0, 2} and {2, 1} and bring count
            // to 3.
            if (channels > kMaxChannels - static_cast<std::int64_t>(count)) {
                TraceLog::error(pluginName_ + " declares more than " + std::to_string(kMaxChannels) + " audio " +
                                dirText + " channels: refused");
                return false;
            }
            (*audio)[i] = Bus{static_cast<std::int32_t>(count), channels};
            count += static_cast<std::uint32_t>(channels);
        } else {
            ++read;
        }
    }
    // Event buses count as declared, even one whose info could not be read; a negative answer
    // counts as 0.
    if (!audio)
        count = static_cast<std::uint32_t>(n < 0 ? 0 : n);
    (void)read;
    return true;
}

// Chooses the sample format. A build with double samples prefers 64-bit and falls back to 32-bit
// when the plug-in declines; other builds use 32-bit at once. A plug-in that declines 32-bit too
// is only logged, and the load continues.
void VorbelVST3::settlePrecision() {
#if VORBEL_DOUBLE_SAMPLES
    if (audioProcessor_->canProcessSampleSize(kSample64) != kResultOk) {
        TraceLog::error("cannot process sample64!");
        use32Bit_ = true;
        if (audioProcessor_->canProcessSampleSize(kSample32) != kResultOk)
            TraceLog::error("cannot process sample32!");
    }
#else
    use32Bit_ = true;
    if (audioProcessor_->canProcessSampleSize(kSample32) != kResultOk)
        TraceLog::error("cannot process sample32!");
#endif
}

// Rebuilds the storage and all that processData_ points to. The vectors get their final size
// before addresses into them are taken, so whoever resizes one of them later has to run the whole
// method again.
void VorbelVST3::setupBuffers() {
    freeBuffers();
    const std::int32_t block = dspInfo ? dspInfo->bufferSize : 512;
    auto build = [&](const std::map<std::int32_t, Bus>& buses, std::vector<AudioBusBuffers>& out) {
        // The array reaches up to the highest bus read, so that the position equals the plug-in's
        // bus number. If bus 1 of three could not be read, the map has keys 0 and 2, and entry 1
        // stays in place with no channels.
        const std::int32_t n = buses.empty() ? 0 : buses.rbegin()->first + 1;
        out.assign(static_cast<std::size_t>(n), AudioBusBuffers{});
        for (std::int32_t b = 0; b < n; ++b) {
            auto it = buses.find(b);
            out[static_cast<std::size_t>(b)].numChannels = it == buses.end() ? 0 : it->second.count;
        }
    };
    build(inputBuses_, inputBuffers_);
    build(outputBuses_, outputBuffers_);
    std::size_t channels = 0;
    for (const auto& a : inputBuffers_)
        channels += static_cast<std::size_t>(a.numChannels);
    for (const auto& a : outputBuffers_)
        channels += static_cast<std::size_t>(a.numChannels);
    // One block per channel, inputs first, then outputs. The elements are doubles in either
    // precision, which leaves room enough for floats too.
    channelStorage_.assign(channels, std::vector<double>(static_cast<std::size_t>(block), 0.0));
    channelPointers_.assign(channels, nullptr);
    std::size_t k = 0;
    for (auto* list : {&inputBuffers_, &outputBuffers_})
        for (auto& a : *list) {
            // Each bus gets its own stretch of the one pointer table. As k runs on over both
            // lists, a stereo input and a stereo output start at 0 and 2.
            void** first = channelPointers_.data() + k;
            for (std::int32_t c = 0; c < a.numChannels; ++c, ++k)
                channelPointers_[k] = channelStorage_[k].data();
            a.channelBuffers64 = reinterpret_cast<Sample64**>(first);
        }
    processData_ = ProcessData{};
    processData_.processMode = offline_ ? kOffline : kRealtime;
    processData_.symbolicSampleSize = use32Bit_ ? kSample32 : kSample64;
    processData_.numSamples = block;
    processData_.numInputs = static_cast<std::int32_t>(inputBuffers_.size());
    processData_.numOutputs = static_cast<std::int32_t>(outputBuffers_.size());
    processData_.inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    processData_.outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
    processData_.inputParameterChanges = &inputParameterChanges_;
    processData_.outputParameterChanges = &outputParameterChanges_;
    processData_.inputEvents = &inputEvents_;
    processData_.outputEvents = &outputEvents_;
    processData_.processContext = &processContext_;
}

// Also resets the pointers and bus counts in processData_, which would otherwise still refer to
// the cleared arrays.
void VorbelVST3::freeBuffers() {
    channelStorage_.clear();
    channelPointers_.clear();
    inputBuffers_.clear();
    outputBuffers_.clear();
    processData_.inputs = processData_.outputs = nullptr;
    processData_.numInputs = processData_.numOutputs = 0;
}

void VorbelVST3::dspInfoChanged() {
    if (!active)
        return;
    // setupBuffers replaces the storage that processData_ points into, so it runs under the mutex
    // that releasePlugin and setOffline take as well.
    std::lock_guard<std::mutex> lock(mutex_);
    setupBuffers();
}

// Carries a change of the offline flag over to the plug-in. The mode belongs to the ProcessSetup,
// which VST3 accepts only while the component is inactive, hence the full round: stop, deactivate,
// set up, activate, start. A step that fails is logged and the round goes on.
void VorbelVST3::setOffline() {
    if (!active || !dspInfo)
        return;
    const bool now = dspInfo->offline.load() != 0;
    if (now == offline_)
        return;
    TraceLog::info("VST3 " + getName() + " offline changed : " + (now ? "offline" : "realtime"));
    if (!audioProcessor_ || !component_) {
        TraceLog::error(getName() + " offlineChanged no plug-in");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // kNotImplemented is no error here, as a plug-in need not react to setProcessing.
    if (const tresult r = audioProcessor_->setProcessing(false); r != kResultOk && r != kNotImplemented)
        TraceLog::error("offlineChanged setProcessing(false) failed : " + pluginName_);
    if (component_->setActive(false) != kResultOk)
        TraceLog::error("offlineChanged setActive(false) failed : " + pluginName_);
    ProcessSetup setup{now ? kOffline : kRealtime, use32Bit_ ? kSample32 : kSample64, dspInfo->bufferSize,
                       dspInfo->sampleRate};
    if (const tresult r = audioProcessor_->setupProcessing(setup); r != kResultOk)
        TraceLog::error("offlineChanged setupProcessing failed " + pluginName_ + " :" + std::to_string(r));
    if (const tresult r = component_->setActive(true); r != kResultOk)
        TraceLog::error("offlineChanged setActive failed " + pluginName_ + " :" + std::to_string(r));
    if (const tresult r = audioProcessor_->setProcessing(true); r != kResultOk && r != kNotImplemented)
        TraceLog::error("offlineChanged setProcessing failed " + pluginName_ + " :" + std::to_string(r));
    // From here on releasePlugin knows that it has to stop and deactivate the plug-in.
    processing_ = true;
    offline_ = now;
    // setupBuffers filled this in with the earlier mode, and the process data has to agree with
    // the setup.
    processData_.processMode = setup.processMode;
}

// The base class sees each command first. The test is for a prefix, so a name with something after
// VST3_LoadPreset matches too, and true then means that the command was recognised, whatever the
// base class returned.
bool VorbelVST3::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name.rfind("VST3_LoadPreset", 0) == 0) {
        loadPresetFile(argument);
        return true;
    }
    return handled;
}


} // namespace kestro
