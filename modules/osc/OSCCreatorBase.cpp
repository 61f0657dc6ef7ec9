#include "modules/osc/OSCCreatorBase.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/osc/OSCSender.h"
#include "engine/parameters/Parameter.h"
#include "modules/osc/OSCModuleParts.h"
#include "platform/log/TraceLog.h"

#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace osccreator_base {
constexpr const char* kPublish = "OSCCreator_publishSettings";
} // namespace osccreator_base
} // namespace

OSCCreatorBase::OSCCreatorBase(const char* typeId, const char* discreteTypeId, const char* typeName,
                               std::uint32_t values, int discrete, std::uint32_t maxValues,
                               std::span<const OSCHandledMethod> methods)
    : OSCValueModule({.typeId = typeId, .typeName = typeName, .ports = {}, .capabilitiesOff = CapRandomize,
                      .handledOSCMethods = methods, .discreteTypeId = discreteTypeId},
                     ValueSide::Inputs, "Trigger to send message", values, discrete, maxValues),
      active_(std::make_unique<Settings>()), arguments_(), texts_(values_) {
    arguments_.reserve(values_ + 1);
}

OSCCreatorBase::~OSCCreatorBase() { clock_.detach(); }

void OSCCreatorBase::initDSP() {
    Vorbel::initDSP();
    clock_.attach();
}

void OSCCreatorBase::preDSPInfoChanged() {
    Vorbel::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void OSCCreatorBase::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    clock_.afterContextChange();
}

void OSCCreatorBase::readSettings(Settings& settings) {
    const std::string text = osc_parts::text(*this, AddressId);
    settings.address = text.empty() ? std::string() : (text.front() == '/' ? text : "/" + text);
}

void OSCCreatorBase::publishSettings() {
    auto fresh = std::make_unique<Settings>();
    readSettings(*fresh);
    std::unique_ptr<Settings> old;
    std::lock_guard<std::mutex> lock(settingsLock_);
    old = std::move(pending_);
    pending_ = std::move(fresh);
    pendingFresh_ = true;
}

void OSCCreatorBase::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id < ParamAllChanged)
        return;
    // Reading the settings allocates and takes their lock.
    if (!TraceLog::isRenderThread())
        publishSettings();
    else if (changedOnRender_.mark(0))
        postModuleCommand(osccreator_base::kPublish);
}

bool OSCCreatorBase::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name != osccreator_base::kPublish)
        return handled;
    if (changedOnRender_.take())
        publishSettings();
    return true;
}

void OSCCreatorBase::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (id == AddressSetMethod)
        osc_parts::setAddressFromMessage(*this, AddressId, arguments);
}

// The old set goes to pending_, freed by the next writer: the render
// thread frees nothing.
void OSCCreatorBase::takeSettings() {
    std::unique_lock<std::mutex> lock(settingsLock_, std::try_to_lock);
    if (!lock.owns_lock() || !pendingFresh_)
        return;
    std::swap(active_, pending_);
    pendingFresh_ = false;
}

void OSCCreatorBase::append(const OSCSendArgument& argument) {
    if (arguments_.size() < arguments_.capacity())
        arguments_.push_back(argument);
}

void OSCCreatorBase::sendMessage() {
    arguments_.clear();
    buildArguments(*active_, present_.data(), inputs_.data());
    if (!active_->address.empty())
        OSCSender::get().sendMessage(getUID(), active_->address.c_str(), arguments_);
}

void OSCCreatorBase::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock || getRequestedMode() != 0)
        return;
    const std::vector<ChannelInfo>& inputs = getChannels(DirectionInput);
    bool connected = false;
    for (std::uint32_t k = 0; k < values_ && k < inputs.size(); ++k) {
        present_[k] = inputs[k].connectionCount > 0;
        connected = connected || present_[k];
    }
    if (!connected && !(inputs.size() > values_ && inputs[values_].connectionCount > 0))
        return;
    takeSettings();
    gatherInputs(sampleTime, true);
    runVariant();
}

void OSCCreatorBase::runAudio() {
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    const Sample* trigger = sampleIn[values_];
    for (std::size_t i = 0; i < n; ++i) {
        if (trigger[i] != Sample(1))
            continue;
        for (std::uint32_t k = 0; k < values_; ++k)
            inputs_[k] = sampleIn[k][i];
        sendMessage();
    }
}

#if VORBEL_HAS_DISCRETE
void OSCCreatorBase::runDiscrete() {
    mergeDiscreteInputs();
    const std::uint32_t triggerInput = kDiscreteValues;
    bool connected[kDiscreteValues];
    for (std::uint32_t k = 0; k < kDiscreteValues; ++k)
        connected[k] = present_[k];
    for (const DiscreteInputStep& step : discreteSteps) {
        for (std::uint32_t k = 0; k < kDiscreteValues; ++k)
            if (step.eventIndex[k] >= 0)
                latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
        if (step.eventIndex[triggerInput] < 0)
            continue;
        const DiscreteEvent& t = discreteIn[triggerInput][static_cast<std::size_t>(step.eventIndex[triggerInput])];
        if (std::trunc(t.value) != 1.0)
            continue;
        for (std::uint32_t k = 0; k < kDiscreteValues; ++k) {
            present_[k] = connected[k] && latestDiscreteIn[k].kind != DiscreteEvent::kNoValue;
            inputs_[k] = latestDiscreteIn[k].value;
        }
        sendMessage();
        for (std::uint32_t k = 0; k < kDiscreteValues; ++k)
            present_[k] = connected[k];
    }
}
#endif

} // namespace kestro
