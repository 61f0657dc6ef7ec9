/*
 * Carries values from received OSC messages to the module's outputs, across threads. An address
 * change posts a command, and setAddress then moves both the registration and the address that
 * incoming messages are compared with. A matching message goes through the subclass's extract
 * under settingsLock_ and is then copied into a ring under queueLock_, which runAudio or
 * runDiscrete drains. The audio-rate path keeps the latest values in held_ and, while nothing
 * waits, leaves its buffers alone unless refresh_ asks for a rewrite.
 */
#include "modules/osc/OSCExtractorBase.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/osc/OSCRegistry.h"
#include "engine/parameters/Parameter.h"
#include "modules/osc/OSCModuleParts.h"

#include <cstdio>

namespace kestro {

namespace {
namespace oscextractor {

constexpr char kSetAddress[] = "OSCE_setAddress";
constexpr OSCHandledMethod kHandled[] = {
    {.name = osc_parts::kAddressSet, .help = "Set the OSC address for receiving messages:\n[string]"},
};

} // namespace oscextractor
} // namespace

OSCExtractorBase::OSCExtractorBase(const char* typeId, const char* discreteTypeId, std::uint32_t values,
                                   int discrete, std::uint32_t maxValues)
    : OSCValueModule({.typeId = typeId, .typeName = "OSC Extractor", .ports = {}, .capabilitiesOff = CapRandomize,
                      .handledOSCMethods = oscextractor::kHandled, .discreteTypeId = discreteTypeId},
                     ValueSide::Outputs, "Trigger on message received", values, discrete, maxValues) {
    // Audio-rate variants only: there, messages on neighbouring samples would keep the trigger at
    // 1 without a gap, while the discrete ones emit separate events.
    if (!discrete_) {
        Parameter* distinct = declare(ForceDistinctId, FlagDecl{.name = "Force distinct triggers"});
        distinct->setFlagB(true);
    }
}

OSCExtractorBase::~OSCExtractorBase() { stopListening(); }

// Clearing listening_ makes a second call do nothing, so a subclass destructor can call this first
// and the base destructor again.
void OSCExtractorBase::stopListening() {
    if (listening_)
        OSCRegistry::get().removeMethodAtPath(storedAddress_, this);
    listening_ = false;
}

void OSCExtractorBase::start() {
    Vorbel::start();
    // An idle runAudio writes nothing, so the held values must be asked for again after a start.
    refresh_ = true;
}

void OSCExtractorBase::initDSP() {
    Vorbel::initDSP();
    held_.fill(0.0);
    refresh_ = true;
}

void OSCExtractorBase::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == AddressId || id == ParamAllChanged) {
        // The command comes back through executeCommand, which is where setAddress runs.
        postModuleCommand(oscextractor::kSetAddress);
    }
    if (!discrete_ && (id == ForceDistinctId || id == ParamAllChanged)) {
        const bool on = value<bool>(ForceDistinctId, false);
        forceDistinct_.store(on);
    }
}

bool OSCExtractorBase::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name != oscextractor::kSetAddress)
        return handled;
    setAddress();
    return true;
}

void OSCExtractorBase::setAddress() {
    const std::string wanted = osc_parts::text(*this, AddressId);
    OSCRegistry& registry = OSCRegistry::get();
    // The old path must be removed while storedAddress_ still names it; the code below overwrites
    // it.
    if (listening_ && storedAddress_ != wanted) {
        registry.removeMethodAtPath(storedAddress_, this);
        listening_ = false;
    }
    if (wanted.empty()) {
        storedAddress_.clear();
        std::lock_guard<std::mutex> lock(settingsLock_);
        fullAddress_.clear();
        return;
    }
    // Still listening here means the text equals the stored path, so the registration and the held
    // values stay as they are.
    if (listening_)
        return;
    // Requested before the path is registered: a request made later could zero values that the
    // render thread had already taken from the first message at the new address.
    clearHeld_.store(true, std::memory_order_release);
    // One leading slash is dropped for the registry and put back for the comparison: "/synth/1"
    // and "synth/1" both register "synth/1" and match "/synth/1".
    storedAddress_ = wanted.front() == '/' ? wanted.substr(1) : wanted;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        fullAddress_ = "/" + storedAddress_;
    }
    registry.addMethodAtPath(storedAddress_, this);
    listening_ = true;
}

void OSCExtractorBase::registerOSCAddresses() {
    if (listening_)
        OSCRegistry::get().addMethodAtPath(storedAddress_, this);
}

void OSCExtractorBase::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    OSCValueRecord record;
    bool isValueMessage = false;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        isValueMessage = !fullAddress_.empty() && address == fullAddress_;
        if (isValueMessage)
            extract(arguments, discrete_ ? kDiscreteValues : values_, record);
    }
    if (isValueMessage) {
        // Taken only after settingsLock_ is released, so the time spent in extract never makes the
        // render thread's try-lock fail.
        std::lock_guard<std::mutex> lock(queueLock_);
        if (queued_ == kQueueCapacity) {
            dropped_.fetch_add(1);
            return;
        }
        // head_ is the oldest record: with head_ at 62 and 3 queued, the new one goes to slot 65 %
        // 64 = 1.
        queue_[(head_ + queued_) % kQueueCapacity] = record;
        ++queued_;
        return;
    }
    KitModule::handleOSCMessage(address, arguments);
}

// The one handled method, "address_set".
void OSCExtractorBase::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    osc_parts::setAddressFromMessage(*this, AddressId, arguments);
}

void OSCExtractorBase::process() { runVariant(); }

void OSCExtractorBase::runAudio() {
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    Sample* trigger = sampleOut[values_];
    // Done before the try-lock, so a block that fails to get the lock already puts out the zeros.
    if (clearHeld_.exchange(false, std::memory_order_acquire)) {
        held_.fill(0.0);
        refresh_ = true;
    }
    std::unique_lock<std::mutex> lock(queueLock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A message being queued: the values stay as held, and it leaves
        // with a later block. Zeros here dropped every output for a block.
        std::fill(trigger, trigger + n, Sample(0));
        for (std::uint32_t k = 0; k < values_; ++k)
            std::fill(sampleOut[k], sampleOut[k] + n, static_cast<Sample>(held_[k]));
        refresh_ = false;
        return;
    }
    const bool distinct = forceDistinct_.load();
    // A gap can be left over from the last sample of an earlier block; with the option off it must
    // not delay the next message.
    if (!distinct)
        pendingGap_ = false;
    // With no gap pending, three waiting messages leave at samples 0, 2 and 4 when triggers are
    // distinct (1 0 1 0 1), otherwise at 0, 1 and 2 (1 1 1). Those the block has no sample for
    // stay queued.
    if (queued_ > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            Sample t = 0;
            if (pendingGap_) {
                pendingGap_ = false;
            } else if (queued_ > 0) {
                const OSCValueRecord& r = queue_[head_];
                std::copy(r.values.begin(), r.values.begin() + values_, held_.begin());
                head_ = (head_ + 1) % kQueueCapacity;
                --queued_;
                t = 1;
                pendingGap_ = distinct;
            }
            for (std::uint32_t k = 0; k < values_; ++k)
                sampleOut[k][i] = static_cast<Sample>(held_[k]);
            trigger[i] = t;
        }
        // The trigger buffer now holds ones; once the queue is empty, the next block has to
        // overwrite them with zeros.
        refresh_ = queued_ == 0;
        return;
    }
    if (refresh_) {
        std::fill(trigger, trigger + n, Sample(0));
        for (std::uint32_t k = 0; k < values_; ++k)
            std::fill(sampleOut[k], sampleOut[k] + n, static_cast<Sample>(held_[k]));
        refresh_ = false;
    }
}

#if VORBEL_HAS_DISCRETE
void OSCExtractorBase::runDiscrete() {
    std::unique_lock<std::mutex> lock(queueLock_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t last = static_cast<std::uint32_t>(std::max(dspInfo->bufferSize, 1) - 1);
    // A record writes at most one event on every output. Those beyond the
    // outputs' room (32 events in a small block, where 64 records may wait)
    // wait for the next block: growing an output allocates.
    std::size_t room = queued_;
    for (std::uint32_t k = 0; k <= kDiscreteValues; ++k)
        room = std::min(room, discreteOut[k].capacity() - discreteOut[k].size());
    for (std::uint32_t i = 0; i < room; ++i) {
        const OSCValueRecord& r = queue_[head_];
        // Records beyond the block's length share its last sample: six records in a block of 4 get
        // offsets 0, 1, 2, 3, 3, 3.
        const std::uint32_t offset = std::min(i, last);
        // A record without values emits nothing, not even a trigger, but still leaves the queue.
        if (r.count > 0) {
            for (std::uint32_t k = 0; k < r.count; ++k)
                emitValue(k, offset, r.values[k]);
            emitValue(kDiscreteValues, offset, 1.0);
        }
        head_ = (head_ + 1) % kQueueCapacity;
        --queued_;
    }
}
#endif

} // namespace kestro
