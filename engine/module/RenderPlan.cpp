// Compiling walks the cables depth first from each root, in the order the
// gathering asks them (cable order, every kind the gathering pulls), and
// marks each module with the compile's stamp when first reached (and with
// the next one once it is done, or answers without asking): a module
// reached again is either done (the request only reads its outputs) or on
// the walk's stack (a cable loop: the request finds it busy), and in both
// cases the recursive pull would not process it there, so no step is
// written. Running then needs no stack and no recursion.
//
// A source with requests of its own may pull anything when asked, so what
// its consumer asks after it is left to that consumer's gathering, which
// asks in cable order as always; after such a root no further root is
// walked.
//
// A group walked through stays on the walk's stack while its inside is
// walked, so that its input connector counts as reachable (the group is
// reached and not done) and a cable loop through the group's ports finds
// the group busy, as the request would.

#include "engine/module/RenderPlan.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/GroupConnector.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"

#include <algorithm>
#include <typeinfo>

namespace kestro {

std::atomic<std::uint64_t> RenderPlan::generation_{1};
std::atomic<std::uint64_t> RenderPlan::stamps_{0};
std::atomic<std::uint64_t> RenderPlan::requests_{0};
std::atomic<std::uint64_t> RenderPlan::states_{0};
std::atomic<bool> RenderPlan::enabled_{true};
std::atomic<std::uint64_t> RenderPlan::domainRequests_[RenderPlan::kDomains] = {};
std::atomic<std::uint16_t> RenderPlan::nextDomain_{0};

namespace {

// The combined accessor's gathering (older) skips discrete cables.
bool pulledByGathering(PortKind kind, bool older) {
    switch (kind) {
    case PortKind::Sample:
    case PortKind::MIDI:
    case PortKind::Magnitude:
    case PortKind::Frequency:
        return true;
#if VORBEL_HAS_DISCRETE
    case PortKind::Discrete:
        return !older;
#endif
    default:
        (void)older;
        return false;
    }
}

} // namespace

// The resolved address of a virtual operation for this module, compared
// with the base class's own: GCC's bound member function extension. Where
// it is missing no module counts as taking the common path, and the plan
// stays empty, which only costs speed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
namespace {
// The operation is a constant here: converted alone it names the base
// class's function, bound to the module it names the override.
template <auto operation>
bool inherited(Vorbel& module) {
    return reinterpret_cast<void*>(module.*operation) == reinterpret_cast<void*>(operation);
}
} // namespace

bool RenderPlan::followsCommonPull(Vorbel& module) {
    // A group's input connector pulled before its group makes the group
    // gather first.
    if (dynamic_cast<GroupConnector*>(&module))
        return false;
#if VORBEL_HAS_DISCRETE
    return inherited<&Vorbel::getOutputAt>(module) && inherited<&Vorbel::processAt>(module) &&
           inherited<&Vorbel::getSampleOutput>(module) && inherited<&Vorbel::getMIDIOutput>(module) &&
           inherited<&Vorbel::getMagnitudeOutput>(module) && inherited<&Vorbel::getFrequencyOutput>(module) &&
           inherited<&Vorbel::getDiscreteOutput>(module);
#else
    return inherited<&Vorbel::getOutputAt>(module);
#endif
}

RenderPlan::ProcessFunction RenderPlan::resolveProcess(Vorbel& module) {
    return reinterpret_cast<ProcessFunction>(module.*(&Vorbel::process));
}
#pragma GCC diagnostic pop
#else
bool RenderPlan::followsCommonPull(Vorbel&) { return false; }
RenderPlan::ProcessFunction RenderPlan::resolveProcess(Vorbel&) { return nullptr; }
#endif

// Every module reached takes at most two steps (enter and exit) and one
// place on the stack. Direct inputs get room for four a module on average;
// a module that finds none left is processed through its request instead.
RenderPlan::RenderPlan(std::size_t modules, const RenderPlan* blocksOf) {
    ownDomain_ = static_cast<std::uint16_t>(1 + nextDomain_.fetch_add(1, std::memory_order_relaxed) % (kDomains - 1));
    steps_.reserve(2 * modules);
    stack_.reserve(modules);
    bindings_.reserve(4 * modules);
    inputs_.reserve(4 * modules);
    outputs_.reserve(2 * modules);
    lends_.reserve(modules);
    if (blocksOf) {
        shared_ = blocksOf->shared_;
        sharedRoom_ = blocksOf->sharedRoom_;
        return;
    }
    // Blocks of 1,024 samples and a cache line more, from a cache line on.
    constexpr std::size_t line = 64 / sizeof(Sample);
    sharedStorage_.resize(kSharedBlocks * (1024 + line) + line);
    const auto address = reinterpret_cast<std::uintptr_t>(sharedStorage_.data());
    shared_ = sharedStorage_.data() + ((64 - address % 64) % 64) / sizeof(Sample);
    sharedRoom_ = sharedStorage_.size() - line;
}

std::size_t RenderPlan::roomFor(const VorbelGroup& group) {
    std::size_t room = 2;  // the connectors
    for (const auto& entry : group.getChildren()) {
        ++room;
        if (entry.second && typeid(*entry.second) == typeid(VorbelGroup))
            room += roomFor(static_cast<const VorbelGroup&>(*entry.second));
    }
    return room;
}

void RenderPlan::begin(std::uint64_t key) {
    steps_.clear();
    bindings_.clear();
    outputs_.clear();
    stack_.clear();
    lends_.clear();
    passes_.clear();
    assigned_ = false;
    finished_ = false;
    compiledGeneration_ = generation();
    key_ = key;
    insideGroup_ = nullptr;
    kernelInfo_ = nullptr;
    domain_ = 0;
    // Two stamps a compile: reached and on the walk's stack, or done.
    stamp_ = stamps_.fetch_add(2, std::memory_order_relaxed) + 1;
    cut_ = false;
    full_ = false;
    compiled_ = true;
}

void RenderPlan::clear() {
    steps_.clear();
    bindings_.clear();
    outputs_.clear();
    stack_.clear();
    lends_.clear();
    passes_.clear();
    kernelInfo_ = nullptr;
    compiled_ = false;
    finished_ = false;
}

void RenderPlan::addLeaf(Vorbel* module) {
    if (module)
        module->planStamp_ = stamp_ + 1;
}

bool RenderPlan::walkable(Vorbel& module) const {
    if (auto* connector = dynamic_cast<GroupConnector*>(&module)) {
        // Fed by its group (or the container) just before the plan reaches it.
        const Vorbel* group = connector->getGroup();
        return connector->getSide() == GroupConnector::InputSide && group && group->planStamp_ == stamp_;
    }
    return followsCommonPull(module);
}

namespace {
bool isInputConnector(Vorbel& module) {
    auto* connector = dynamic_cast<GroupConnector*>(&module);
    return connector && connector->getSide() == GroupConnector::InputSide;
}
} // namespace

bool RenderPlan::walksThrough(Vorbel& module) {
    return typeid(module) == typeid(VorbelGroup) && static_cast<VorbelGroup&>(module).getOutputConnector();
}

bool RenderPlan::reach(Vorbel* module, bool older) {
    if (!module || reached(*module))
        return true;
    if (!walkable(*module))
        return false;
    // A group takes three steps.
    if (steps_.size() + 3 > steps_.capacity() || stack_.size() == stack_.capacity()) {
        // No room without allocating: no plan for this graph.
        steps_.clear();
        bindings_.clear();
        outputs_.clear();
        stack_.clear();
        lends_.clear();
    passes_.clear();
        cut_ = true;
        full_ = true;
        return true;
    }
    module->planStamp_ = stamp_;
    module->planDomain_ = domain_;
    if (!module->processable()) {
        // Its requests answer without asking anything.
        module->planStamp_ = stamp_ + 1;
        steps_.push_back(Step{module, {nullptr}, nullptr, 0, 0, 0, 0, 0, StepKind::Inactive, 0, 0, 0});
        return true;
    }
    stack_.push_back(
        Pending{module, static_cast<std::uint32_t>(steps_.size()), 0, 0, 0, older ? std::uint8_t{1} : std::uint8_t{0}});
    steps_.push_back(Step{module, {nullptr}, nullptr, 0, 0, 0, 0, 0, StepKind::Enter, 0, 0, 0});
    return true;
}

void RenderPlan::addRoot(Vorbel* source) { walk(source, false); }

void RenderPlan::addInside(VorbelGroup* group, bool older) {
    Vorbel* out = group ? group->getOutputConnector() : nullptr;
    if (!out)
        return;
    Vorbel* module = group;
    module->planStamp_ = stamp_;  // reached and not done: its input connector is walked
    insideGroup_ = module;
    domain_ = ownDomain_;
    for (const InputConnection& c : out->connections)
        if (c.input && pulledByGathering(c.input->kind, older))
            walk(c.source, older);
}

void RenderPlan::walk(Vorbel* source, bool older) {
    if (cut_ || !reach(source, older)) {
        cut_ = true;
        return;
    }
    while (!stack_.empty()) {
        Pending& top = stack_.back();
        Vorbel* gatherer = top.module;
        // The output connector gathers the inside as a group's requests do,
        // whichever way the group itself was asked.
        bool olderCables = top.older != 0;
        if (top.inside) {
            gatherer = static_cast<VorbelGroup*>(top.module)->getOutputConnector();
            olderCables = false;
        }
        const std::vector<InputConnection>& cables = gatherer->connections;
        if (top.nextConnection < cables.size()) {
            const InputConnection& c = cables[top.nextConnection++];
            // top is not used after reach, which may grow the stack.
            if (c.input && pulledByGathering(c.input->kind, olderCables) && !reach(c.source, olderCables))
                top.nextConnection = static_cast<std::uint32_t>(cables.size());
            continue;
        }
        Vorbel* done = top.module;
        if (!top.inside && walksThrough(*done)) {
            top.inside = 1;
            top.nextConnection = 0;
            top.beginIndex = static_cast<std::uint32_t>(steps_.size());
            // Its inputs bound where they are all known blocks.
            const std::size_t first = bindings_.size();
            const bool bound = bindInputs(done) && bindings_.size() - first <= UINT16_MAX;
            if (!bound)
                bindings_.resize(first);
            steps_.push_back(Step{done, {nullptr}, bound ? done : nullptr, static_cast<std::uint32_t>(first), 0, 0,
                                  static_cast<std::uint16_t>(bindings_.size() - first), 0, StepKind::GroupBegin, 0,
                                  asksBeyond(*done), top.older});
            continue;
        }
        const bool inside = top.inside != 0;
        const bool doneOlder = top.older != 0;
        const std::uint32_t enterIndex = top.enterIndex;
        const std::uint32_t beginIndex = top.beginIndex;
        stack_.pop_back();
        done->planStamp_ = stamp_ + 1;
        steps_[enterIndex].index = static_cast<std::uint32_t>(steps_.size());
        if (inside) {
            steps_[beginIndex].outIndex = static_cast<std::uint32_t>(steps_.size());
            addGroupEnd(done);
        } else if (isInputConnector(*done) &&
                   static_cast<const Vorbel*>(static_cast<GroupConnector*>(done)->getGroup()) != insideGroup_) {
            // Of a group walked through: fed by the group's begin step.
            steps_.push_back(Step{done, {nullptr}, nullptr, 0, 0, 0, 0, 0, StepKind::ConnectorExit, 0, 0, 0});
        } else {
            addExit(done, doneOlder);
        }
    }
}

void RenderPlan::addExit(Vorbel* module, bool older) {
    const std::size_t first = bindings_.size();
    const std::size_t firstOutput = outputs_.size();
    const std::uint8_t viaOutputAt = older ? 1 : 0;
    if (module->blockKernel && bindKernel(module)) {
        Step step{module, {nullptr}, module->blockKernelState, static_cast<std::uint32_t>(first), 0,
                  static_cast<std::uint32_t>(firstOutput), static_cast<std::uint16_t>(bindings_.size() - first), 0,
                  StepKind::KernelExit, 0, asksBeyond(*module), viaOutputAt};
        step.kernel = module->blockKernel;
        steps_.push_back(step);
        return;
    }
    bindings_.resize(first);
    outputs_.resize(firstOutput);
    const ProcessFunction process = resolveProcess(*module);
    if (process && bindInputs(module) && bindings_.size() - first <= UINT16_MAX) {
        steps_.push_back(Step{module, {process}, nullptr, static_cast<std::uint32_t>(first), 0, 0,
                              static_cast<std::uint16_t>(bindings_.size() - first), 0, StepKind::DirectExit, 0,
                              asksBeyond(*module), viaOutputAt});
        return;
    }
    bindings_.resize(first);
    steps_.push_back(
        Step{module, {nullptr}, nullptr, 0, 0, 0, 0, 0, StepKind::Exit, 0, asksBeyond(*module), viaOutputAt});
}

// Where every input of the output connector is a sample input with one
// cable at most from a module of the plan, the step points them at their
// blocks itself (state: the connector), and those blocks may be shared;
// otherwise the connector gathers as always.
void RenderPlan::addGroupEnd(Vorbel* module) {
    Vorbel* out = static_cast<VorbelGroup*>(module)->getOutputConnector();
    const std::size_t first = bindings_.size();
    const bool bound = bindInputs(out) && bindings_.size() - first <= UINT16_MAX;
    if (!bound)
        bindings_.resize(first);
    steps_.push_back(Step{module, {nullptr}, bound ? out : nullptr, static_cast<std::uint32_t>(first), 0, 0,
                          static_cast<std::uint16_t>(bindings_.size() - first), 0, StepKind::GroupEnd, 0,
                          bound ? std::uint8_t{0} : asksBeyond(*out), 0});
}

bool RenderPlan::reached(const Vorbel& module) const {
    return module.planStamp_ == stamp_ || module.planStamp_ == stamp_ + 1;
}

// Its gathering asks its sources: a module done in the plan or a leaf
// answers without processing anything; one on the walk's stack (a loop)
// answers because it is busy, and one outside the walk may pull anything.
std::uint8_t RenderPlan::asksBeyond(const Vorbel& module) const {
    for (const InputConnection& c : module.connections)
        if (c.source && c.input && pulledByGathering(c.input->kind, false) && c.source->planStamp_ != stamp_ + 1)
            return 1;
    return 0;
}

// The blocks the gathering would hand this module's inputs, known when
// compiling: every source is a module of the plan whose state the run
// checks before this step (processable, or inactive where compiled so), and
// either way a request answers with the same block. The sources that hand
// out another way (the host device copies into its block when asked) keep
// the module on the common path.
bool RenderPlan::bindInputs(Vorbel* module) {
    if (module->midiInCount || module->midiOutCount || module->magnitudeInCount || module->magnitudeOutCount ||
        module->frequencyInCount || module->frequencyOutCount)
        return false;
#if VORBEL_HAS_DISCRETE
    if (module->discreteInCount || module->discreteOutCount)
        return false;
#endif
    for (const InputConnection& c : module->connections) {
        Sample* block = nullptr;
        if (!sourceBlock(c, block) || bindings_.size() == bindings_.capacity())
            return false;
        bindings_.push_back(Binding{&module->sampleIn[c.input->indexInKind], block, nullptr, false, false});
        // The storage never moves, so the binding may name its own block.
        bindings_.back().slot = &bindings_.back().block;
    }
    return true;
}

bool RenderPlan::sourceBlock(const InputConnection& c, Sample*& block) const {
    Vorbel* source = c.source;
    if (!source || !c.input || !c.sourceOutput || c.input->kind != PortKind::Sample ||
        c.input->connectionCount > 1 || !reached(*source) || !walkable(*source))
        return false;
    if (source->processable())
        block = source->sampleOut[c.sourceOutput->indexInKind];
    else if (source->sampleOut)
        block = source->sampleOut[0];  // what an inactive module hands out
    else if (source->dspInfo)
        block = source->dspInfo->silentBuffer;
    else
        return false;
    return true;
}

// An input without a cable reads the block the module's port points to
// (silence), which changes only with the graph.
bool RenderPlan::bindKernel(Vorbel* module) {
    if (module->midiInCount || module->midiOutCount || module->magnitudeInCount || module->magnitudeOutCount ||
        module->frequencyInCount || module->frequencyOutCount || !module->sampleOut ||
        (module->sampleInCount && !module->sampleIn) || module->sampleInCount > kKernelPorts ||
        module->sampleOutCount > kKernelPorts)
        return false;
#if VORBEL_HAS_DISCRETE
    if (module->discreteInCount || module->discreteOutCount)
        return false;
#endif
    const std::size_t first = bindings_.size();
    if (bindings_.capacity() - first < module->sampleInCount ||
        outputs_.capacity() - outputs_.size() < module->sampleOutCount)
        return false;
    for (std::uint32_t k = 0; k < module->sampleInCount; ++k) {
        bindings_.push_back(Binding{nullptr, module->sampleIn[k], nullptr, false, false});
        bindings_.back().slot = &bindings_.back().block;
    }
    for (const InputConnection& c : module->connections) {
        Sample* block = nullptr;
        if (!sourceBlock(c, block) || c.input->indexInKind >= module->sampleInCount)
            return false;
        bindings_[first + c.input->indexInKind].block = block;
    }
    for (std::uint32_t k = 0; k < module->sampleOutCount; ++k)
        outputs_.push_back(module->sampleOut[k]);
    return true;
}

// Before a module processes through its request: what its inputs' sources
// wrote into shared blocks goes into their own blocks, where the requests
// find it (a kernel's source keeps its own block in its port).
void RenderPlan::returnLent(const Binding* binding, std::size_t count) {
    for (std::size_t b = 0; b < count; ++b)
        if (*binding[b].slot != binding[b].block) {
            std::copy(*binding[b].slot, *binding[b].slot + sharedFrames_, binding[b].block);
            // A group's input stays as its gathering left it.
            if (!binding[b].through)
                *binding[b].slot = binding[b].block;
        }
}

// A module's lent outputs go to their shared blocks while it takes the
// direct path and writes them afresh, and to their own blocks otherwise.
inline void RenderPlan::lendOutputs(const Step& step, bool shared) {
    const Lend* lend = lends_.data() + step.lendIndex;
    for (std::size_t l = 0; l < step.lendCount; ++l)
        *lend[l].slot = shared ? lend[l].shared : lend[l].own;
}

// After a reader's step, the module ports that it read through a lend
// point to their own blocks again, where anyone may look. A kernel's
// output entry is the plan's own and stays as its writer's step set it.
inline void RenderPlan::pointBack(const Step& step, const Binding* binding, std::size_t count) {
    if (step.pointBack)
        for (std::size_t b = 0; b < count; ++b)
            if (binding[b].pointBack)
                *binding[b].slot = binding[b].block;
}

// What processAt does for such a module, less the asking: the module is
// busy and carries the time since its Enter step. Its lent outputs go to
// their shared blocks only on this path; its inputs read what their
// sources' outputs point to now, which the step then points back.
inline void RenderPlan::processDirect(const Step& step, std::uint64_t time) {
    Vorbel* module = step.module;
    const Binding* binding = bindings_.data() + step.index;
    const std::size_t count = step.count;
    if (module->requestedMode != ModeProcess || module->settledMode != ModeProcess || module->monitoring)
        [[unlikely]] {
        slowPath_ = true;
        if (passingBy_ && step.asks)
            enterPassedBy(static_cast<std::size_t>(&step - steps_.data()), time);
        returnLent(binding, count);
        lendOutputs(step, false);
        module->busy = 0;
        processThroughRequest(*module, time, step.older != 0);
    } else {
        for (std::size_t b = 0; b < count; ++b)
            *binding[b].input = *binding[b].slot;
        lendOutputs(step, module->writesOutputsAfresh);
        module->blockMode = ModeProcess;
        module->currentTime = time;
        step.process(module);
        module->lastProcessedTime = time;
        module->busy = 0;
    }
    pointBack(step, binding, count);
}

// The same for a module with a block kernel, which takes its blocks from
// the plan.
inline void RenderPlan::processKernel(Step& step, std::uint64_t time) {
    Vorbel* module = step.module;
    const Vorbel::BlockKernel kernel = module->blockKernel;
    const Binding* binding = bindings_.data() + step.index;
    const std::size_t count = step.count;
    if (module->requestedMode != ModeProcess || module->settledMode != ModeProcess || module->monitoring ||
        !kernel) [[unlikely]] {
        slowPath_ = true;
        if (passingBy_ && step.asks)
            enterPassedBy(static_cast<std::size_t>(&step - steps_.data()), time);
        returnLent(binding, count);
        lendOutputs(step, false);
        module->busy = 0;
        processThroughRequest(*module, time, step.older != 0);
        return;
    }
    const Sample** in = inputs_.data() + step.index;
    for (std::size_t b = 0; b < count; ++b)
        in[b] = *binding[b].slot;
    lendOutputs(step, module->writesOutputsAfresh);
    module->blockMode = ModeProcess;
    module->currentTime = time;
    step.kernel = kernel;  // the one a settled run calls
    kernel(*module, in, outputs_.data() + step.outIndex, static_cast<std::size_t>(module->dspInfo->bufferSize));
    module->lastProcessedTime = time;
    module->busy = 0;
    pointBack(step, binding, count);
}

// A kernel step in a run that follows a whole run in which every direct
// and kernel step took the direct path, with no module's state changed
// since: the module still processes plainly, and its lent outputs and the
// outputs its inputs read name the blocks they named then, so none of
// them is looked at again.
inline void RenderPlan::processSettledKernel(const Step& step, std::uint64_t time, std::size_t frames) {
    Vorbel* module = step.module;
    module->currentTime = time;
    // With one context for every kernel the block length does not wait
    // for the module's line.
    step.kernel(*module, inputs_.data() + step.index, outputs_.data() + step.outIndex,
                frames ? frames : static_cast<std::size_t>(module->dspInfo->bufferSize));
    module->lastProcessedTime = time;
    module->busy = 0;
    pointBack(step, bindings_.data() + step.index, step.count);
}

void RenderPlan::processThroughRequest(Vorbel& module, std::uint64_t time, bool older) {
#if VORBEL_HAS_DISCRETE
    if (older) {
        module.processThroughOutputAt(time);
        return;
    }
#else
    (void)older;
#endif
    module.Vorbel::processAt(time);
}

// What the group's request does up to its inside, when it would process
// plainly: otherwise the request processes it (and its inside) here, and
// the run goes on after its GroupEnd.
inline bool RenderPlan::processGroupBegin(std::size_t index, std::uint64_t time) {
    const Step& step = steps_[index];
    Vorbel* module = step.module;
    auto* group = static_cast<VorbelGroup*>(module);
    Vorbel* out = group->getOutputConnector();
    if (passingBy_ && step.asks)
        enterPassedBy(index, time);
    const Binding* binding = bindings_.data() + step.index;
    if (module->requestedMode != ModeProcess || module->settledMode != ModeProcess || !out->processable() ||
        out->lastProcessedTime == time || out->busy) [[unlikely]] {
        slowPath_ = true;
        returnLent(binding, step.count);
        module->busy = 0;
        processThroughRequest(*module, time, step.older != 0);
        return false;
    }
    if (step.plain) {
        // Busy since its Enter step, as its request leaves it; the feed
        // is read through.
        module->busy = 1;
        module->currentTime = time;
        for (std::size_t b = 0; b < step.count; ++b)
            *binding[b].input = *binding[b].slot;
        module->blockMode = ModeProcess;
        return true;
    }
    if (step.state) {
        // What the gathering of sample inputs with one cable each does.
        for (ChannelInfo& port : module->inputs)
            port.mixFlag = 0;
        module->busy = 1;
        module->currentTime = time;
        for (std::size_t b = 0; b < step.count; ++b)
            *binding[b].input = *binding[b].slot;
        module->emptyEventOutputs(step.older == 0);
    } else {
        module->beginPlannedBlock(time, step.older != 0);
    }
    module->blockMode = ModeProcess;
    group->beginPlannedProcess();
    return true;
}

// The rest of the group's request: its output connector's gathering (the
// plan's bindings, or the connector's own), the outputs, the meters and
// times.
inline void RenderPlan::processGroupEnd(const Step& step, std::uint64_t time) {
    Vorbel* module = step.module;
    const Binding* binding = bindings_.data() + step.index;
    const std::size_t count = step.count;
    if (step.plain) {
        // One cable at most on each input: no mix flags, no events.
        Vorbel* out = static_cast<Vorbel*>(const_cast<void*>(step.state));
        for (std::size_t b = 0; b < count; ++b)
            *binding[b].input = *binding[b].slot;
        out->currentTime = time;
        if (out->monitoring)
            out->meterInputs();
        out->lastProcessedTime = time;
        const std::size_t frames = static_cast<std::size_t>(module->dspInfo->bufferSize);
        for (std::uint32_t k = 0; k < out->sampleInCount; ++k)
            if (module->sampleOut[k] != out->sampleIn[k])
                std::copy(out->sampleIn[k], out->sampleIn[k] + frames, module->sampleOut[k]);
        pointBack(step, binding, count);
        module->endPlannedBlock(time);
        return;
    }
    if (step.state) {
        Vorbel* out = static_cast<Vorbel*>(const_cast<void*>(step.state));
        for (std::size_t b = 0; b < count; ++b)
            *binding[b].input = *binding[b].slot;
        out->currentTime = time;
        if (out->monitoring)
            out->meterInputs();
        out->lastProcessedTime = time;
    } else if (passingBy_ && step.asks) {
        enterPassedBy(static_cast<std::size_t>(&step - steps_.data()), time);
    }
    static_cast<VorbelGroup*>(module)->finishPlannedProcess(step.state == nullptr);
    pointBack(step, binding, count);
    module->endPlannedBlock(time);
}

// What the connector's request does when its group fed it, less the copies
// of the outputs read through.
inline void RenderPlan::processConnector(const Step& step, std::uint64_t time) {
    Vorbel* module = step.module;
    auto* connector = static_cast<GroupConnector*>(module);
    if (module->requestedMode != ModeProcess || module->settledMode != ModeProcess || module->monitoring ||
        (!step.plain && !connector->isFedFor(time))) [[unlikely]] {
        // The request copies every output; readers through find the same.
        slowPath_ = true;
        if (step.plain)
            connector->getGroup()->feedInputConnector();
        module->busy = 0;
        processThroughRequest(*module, time, false);
        return;
    }
    if (step.plain) {
        // Not fed: every output is read through, and it has no others.
        module->blockMode = ModeProcess;
        module->currentTime = time;
        module->lastProcessedTime = time;
        module->busy = 0;
        return;
    }
    module->emptyEventOutputs(true);
    module->blockMode = ModeProcess;
    module->currentTime = time;
    connector->takeFeed(step.outIndex);
    module->lastProcessedTime = time;
    module->busy = 0;
}

namespace {
constexpr std::size_t kPrefetchDistance = 4;
} // namespace

bool RenderPlan::run(std::uint64_t time) {
    if (!enabled()) [[unlikely]] {
        finished_ = false;
        return false;
    }
    if (!assigned_)
        assignShared();
    const std::uint64_t states = states_.load(std::memory_order_acquire);
    const bool unchanged = finished_ && time != finishedTime_ && states == finishedStates_;
    passingBy_ = unchanged && requestCount() == finishedRequests_;
    // Requests between runs do not move blocks; the Enter steps check what
    // they processed.
    const bool settled = unchanged && finishedDirect_;
    finished_ = false;
    slowPath_ = false;
    requestMade();  // what this run processes, other plans must check
    Step* steps = steps_.data();
    const std::size_t count = steps_.size();
    const std::size_t frames = kernelInfo_ ? static_cast<std::size_t>(std::max(kernelInfo_->bufferSize, 0)) : 0;
    std::size_t i = 0;
    try {
        for (; i < count; ++i) {
            Vorbel* module = steps[i].module;
            // The modules a few steps on are far in memory: ask for their
            // lines now (the module's, and the pointers a direct step sets).
            if (i + kPrefetchDistance < count) {
                const Step& ahead = steps[i + kPrefetchDistance];
                __builtin_prefetch(&ahead.module->busy, 1);
                if (ahead.kind == StepKind::DirectExit) {
                    if (ahead.count)
                        __builtin_prefetch(bindings_[ahead.index].input, 1);
                    if (ahead.lendCount)
                        __builtin_prefetch(lends_[ahead.lendIndex].slot, 1);
                } else if (ahead.kind == StepKind::KernelExit && ahead.state) {
                    __builtin_prefetch(ahead.state);
                }
            }
            switch (steps[i].kind) {
            case StepKind::Enter:
                if (passingBy_) {
                    i = steps[i].outIndex - 1;  // the last Enter step of the run
                    // The steps after it were not asked for yet.
                    for (std::size_t a = i + 1; a < i + 1 + kPrefetchDistance && a < count; ++a) {
                        __builtin_prefetch(&steps[a].module->busy, 1);
                        if (steps[a].state)
                            __builtin_prefetch(steps[a].state);
                    }
                    break;
                }
                // What a request checks before it processes; anything
                // unexpected hands the rest to the requests. Requests that
                // arrive one after another are taken in one go.
                for (;;) {
                    if (!module->processable() || module->lastProcessedTime == time || module->busy) [[unlikely]] {
                        releaseEnteredAround(i);
                        return false;
                    }
                    module->busy = 1;
                    module->currentTime = time;
                    if (i + 1 == count || steps[i + 1].kind != StepKind::Enter)
                        break;
                    module = steps[++i].module;
                }
                break;
            case StepKind::Exit:
                if (passingBy_ && steps[i].asks)
                    enterPassedBy(i, time);
                module->busy = 0;
                processThroughRequest(*module, time, steps[i].older != 0);
                break;
            case StepKind::GroupBegin:
                if (!processGroupBegin(i, time))
                    i = steps[i].outIndex;  // its GroupEnd: the request did the inside
                break;
            case StepKind::GroupEnd:
                processGroupEnd(steps[i], time);
                break;
            case StepKind::ConnectorExit:
                processConnector(steps[i], time);
                break;
            case StepKind::DirectExit:
                processDirect(steps[i], time);
                break;
            case StepKind::KernelExit:
                // A module processed before may have changed a state.
                if (settled && states_.load(std::memory_order_relaxed) == states) {
                    for (;;) {
                        // Nothing touched these modules since the last run.
                        if (i + 2 < count) {
                            __builtin_prefetch(&steps[i + 2].module->busy, 1);
                            __builtin_prefetch(steps[i + 2].state);
                        }
                        processSettledKernel(steps[i], time, frames);
                        if (i + 1 == count || steps[i + 1].kind != StepKind::KernelExit)
                            break;
                        ++i;
                    }
                    break;
                }
                processKernel(steps[i], time);
                while (i + 1 < count && steps[i + 1].kind == StepKind::KernelExit)
                    processKernel(steps[++i], time);
                break;
            case StepKind::Inactive:
                if (module->processable()) [[unlikely]] {
                    releaseEnteredAround(i);
                    return false;
                }
                break;
            }
        }
    } catch (...) {
        releaseEnteredAround(i);
        throw;
    }
    finished_ = true;
    finishedDirect_ = !slowPath_;
    finishedTime_ = time;
    finishedRequests_ = requestCount();
    finishedStates_ = states;
    return true;
}

void RenderPlan::enterPassedBy(std::size_t index, std::uint64_t time) {
    passingBy_ = false;
    for (std::size_t j = 0; j < index; ++j)
        if (steps_[j].kind == StepKind::Enter && steps_[j].index > index) {
            steps_[j].module->busy = 1;
            steps_[j].module->currentTime = time;
        }
}

std::size_t RenderPlan::directExitCount() const {
    std::size_t count = 0;
    for (const Step& step : steps_)
        count += step.kind == StepKind::DirectExit || step.kind == StepKind::KernelExit ? 1 : 0;
    return count;
}

// A group begun and not ended is left as its request leaves it when
// something inside throws.
void RenderPlan::releaseEnteredAround(std::size_t index) {
    for (std::size_t j = 0; j < index; ++j) {
        if (steps_[j].kind == StepKind::Enter && steps_[j].index > index)
            steps_[j].module->busy = 0;
        else if (steps_[j].kind == StepKind::GroupBegin && steps_[j].outIndex > index)
            static_cast<VorbelGroup*>(steps_[j].module)->abandonPlannedProcess();
    }
    if (index < steps_.size()) {
        const StepKind kind = steps_[index].kind;
        if (kind == StepKind::DirectExit || kind == StepKind::KernelExit || kind == StepKind::GroupEnd ||
            kind == StepKind::ConnectorExit)
            steps_[index].module->busy = 0;
        if (kind == StepKind::GroupEnd)
            static_cast<VorbelGroup*>(steps_[index].module)->abandonPlannedProcess();
    }
    returnShared(index);
}

// Only a lend between its writer's step and its reader's holds this
// block's output; a kernel's entry may still name the block it was lent
// in an earlier walk, whose content is someone else's by now.
void RenderPlan::returnShared(std::size_t index) {
    for (const Pass& pass : passes_)
        if (pass.sourceStep < index && pass.lastReaderStep >= index)
            std::copy(*pass.from, *pass.from + sharedFrames_, pass.own);
    for (const Lend& lend : lends_) {
        if (*lend.slot == lend.own)
            continue;
        if (lend.sourceStep < index && lend.consumerStep >= index)
            std::copy(*lend.slot, *lend.slot + sharedFrames_, lend.own);
        *lend.slot = lend.own;
    }
}

// An input connector's sample output whose every cable ends at a binding
// of the plan is not copied: those bindings read the group's input (set by
// the group's begin step) instead. Its own block lacks the feed until its
// last reader's step, or the end of that reader's group where the reader
// is a group's begin (a group stopped inside is processed again by its
// request, which asks the connector).
void RenderPlan::assignPasses() {
    for (std::size_t j = 0; j < steps_.size(); ++j) {
        Step& step = steps_[j];
        if (step.kind != StepKind::ConnectorExit)
            continue;
        step.outIndex = 0;
        Vorbel* connector = step.module;
        Vorbel* group = static_cast<GroupConnector*>(connector)->getGroup();
        if (!group || !group->sampleIn || !connector->sampleOut)
            continue;
        for (const ChannelInfo& output : connector->outputs) {
            const std::uint32_t k = output.indexInKind;
            if (output.kind != PortKind::Sample || k >= 32 || k >= connector->sampleOutCount ||
                k >= group->sampleInCount || output.connectionCount == 0)
                continue;
            Sample* const own = connector->sampleOut[k];
            std::size_t found = 0;
            std::uint32_t last = static_cast<std::uint32_t>(j);
            for (std::size_t r = j + 1; r < steps_.size(); ++r)
                for (std::size_t b = steps_[r].index; b < steps_[r].index + steps_[r].count; ++b)
                    if (bindings_[b].block == own) {
                        ++found;
                        last = steps_[r].kind == StepKind::GroupBegin ? steps_[r].outIndex
                                                                      : static_cast<std::uint32_t>(r);
                    }
            if (found != static_cast<std::size_t>(output.connectionCount))
                continue;
            for (std::size_t r = j + 1; r < steps_.size(); ++r)
                for (std::size_t b = steps_[r].index; b < steps_[r].index + steps_[r].count; ++b)
                    if (bindings_[b].block == own) {
                        bindings_[b].slot = &group->sampleIn[k];
                        bindings_[b].through = true;
                    }
            step.outIndex |= 1u << k;
            passes_.push_back(Pass{&group->sampleIn[k], own, static_cast<std::uint32_t>(j), last});
        }
    }
}

// A group is plain when its begin step is bound and its input connector
// is walked and read through entirely (so it needs no feed); its end when
// bound too. The groups begun and not ended are kept on the walk's stack,
// empty now.
void RenderPlan::assignPlain() {
    constexpr std::uint32_t none = UINT32_MAX;
    for (std::size_t j = 0; j < steps_.size(); ++j) {
        Step& step = steps_[j];
        switch (step.kind) {
        case StepKind::GroupBegin:
            // Bound inputs: sample ports only, one cable each.
            step.plain = step.state ? 1 : 0;
            stack_.push_back(Pending{step.module, static_cast<std::uint32_t>(j), 0, 0, 0, 0});
            break;
        case StepKind::ConnectorExit: {
            step.lendIndex = none;
            const Vorbel* group = static_cast<GroupConnector*>(step.module)->getGroup();
            for (std::size_t p = stack_.size(); p-- > 0;)
                if (stack_[p].module == group) {
                    step.lendIndex = stack_[p].enterIndex;
                    stack_[p].inside = 1;  // its connector is walked
                    break;
                }
            const Vorbel* connector = step.module;
            const bool allThrough = connector->sampleOutCount <= 32 &&
                                    step.outIndex == (connector->sampleOutCount == 32
                                                          ? UINT32_MAX
                                                          : (1u << connector->sampleOutCount) - 1);
            step.plain = allThrough ? 1 : 0;
            if (step.lendIndex != none && !step.plain)
                steps_[step.lendIndex].plain = 0;
            break;
        }
        case StepKind::GroupEnd:
            if (!stack_.empty()) {
                // A connector not walked would be asked, unfed, later.
                Step& begin = steps_[stack_.back().enterIndex];
                if (!stack_.back().inside && static_cast<VorbelGroup*>(begin.module)->getInputConnector())
                    begin.plain = 0;
                step.plain = step.state && begin.plain ? 1 : 0;
                stack_.pop_back();
            }
            break;
        default:
            break;
        }
    }
    stack_.clear();
    for (Step& step : steps_)
        if (step.kind == StepKind::ConnectorExit)
            step.plain = step.plain && step.lendIndex != none && steps_[step.lendIndex].plain ? 1 : 0;
}

// Walks the steps once. An output becomes a candidate at its module's
// DirectExit when the module writes its outputs afresh and one cable reads
// it; the first later DirectExit that reads it is that cable's module (an
// earlier one would be a loop's reader, which sees the previous block and
// never matches). The lend then needs a shared block free from the
// writer's step to the reader's, both included, so that no module reads
// and writes one block; lends are found in the order of their readers, so
// a block is free when its last lend ended before the writer's step.
void RenderPlan::assignShared() {
    assigned_ = true;
    inputs_.resize(bindings_.size());
    for (std::size_t j = steps_.size(); j-- > 0;)
        if (steps_[j].kind == StepKind::Enter)
            steps_[j].outIndex = j + 1 < steps_.size() && steps_[j + 1].kind == StepKind::Enter
                                     ? steps_[j + 1].outIndex
                                     : static_cast<std::uint32_t>(j + 1);
    lends_.clear();
    passes_.clear();
    sharedFrames_ = 0;
    for (const Step& step : steps_)
        if (step.kind != StepKind::Enter && step.kind != StepKind::Exit && step.kind != StepKind::Inactive &&
            step.module->dspInfo) {
            sharedFrames_ = static_cast<std::size_t>(std::max(step.module->dspInfo->bufferSize, 0));
            break;
        }
    assignPasses();
    assignPlain();
    // The context every kernel step's module has, when they share one.
    kernelInfo_ = nullptr;
    for (const Step& step : steps_)
        if (step.kind == StepKind::KernelExit) {
            if (!kernelInfo_)
                kernelInfo_ = step.module->dspInfo;
            if (step.module->dspInfo != kernelInfo_) {
                kernelInfo_ = nullptr;
                break;
            }
        }
    // Whole cache lines, and one more so that blocks are not 4 KiB apart.
    constexpr std::size_t line = 64 / sizeof(Sample);
    const std::size_t stride = (sharedFrames_ + line - 1) / line * line + line;
    const std::size_t blocks = sharedFrames_ ? std::min(kSharedBlocks, sharedRoom_ / stride) : 0;
    if (blocks < 2)
        return;
    std::uint32_t freeFrom[kSharedBlocks] = {};  // the first step at which each block is free
    std::size_t candidateCount = 0;
    std::size_t nextCandidate = 0;
    for (std::size_t j = 0; j < steps_.size(); ++j) {
        Step& step = steps_[j];
        // A group's end reads its bound connector inputs.
        const bool groupEnd = step.kind == StepKind::GroupEnd;
        if (step.kind != StepKind::DirectExit && step.kind != StepKind::KernelExit && !groupEnd)
            continue;
        Vorbel* module = step.module;
        for (std::size_t b = step.index; b < step.index + step.count; ++b) {
            Binding& binding = bindings_[b];
            for (std::size_t c = 0; c < candidateCount; ++c) {
                Candidate& candidate = candidates_[c];
                if (candidate.own != binding.block)
                    continue;
                candidate.own = nullptr;  // its one reader is found
                std::size_t block = 0;
                while (block < blocks && freeFrom[block] > candidate.step)
                    ++block;
                if (block == blocks || lends_.size() == lends_.capacity())
                    break;
                freeFrom[block] = static_cast<std::uint32_t>(j + 1);
                lends_.push_back(Lend{candidate.slot, binding.block, shared_ + block * stride, candidate.step,
                                      static_cast<std::uint32_t>(j)});
                binding.slot = candidate.slot;
                // A direct module's lent output is its port.
                if (steps_[candidate.step].kind == StepKind::DirectExit) {
                    binding.pointBack = true;
                    step.pointBack = 1;
                }
                break;
            }
        }
        // A group's outputs keep their own blocks: the group is switched
        // off alone while its ports are edited, and then hands them out.
        if (groupEnd || !module->writesOutputsAfresh || !module->dspInfo ||
            static_cast<std::size_t>(std::max(module->dspInfo->bufferSize, 0)) != sharedFrames_)
            continue;
        for (const ChannelInfo& output : module->outputs) {
            if (output.kind != PortKind::Sample || output.connectionCount != 1 ||
                output.indexInKind >= module->sampleOutCount)
                continue;
            // The oldest candidate gives way when the list is full.
            Sample** slot = step.kind == StepKind::KernelExit ? &outputs_[step.outIndex + output.indexInKind]
                                                              : &module->sampleOut[output.indexInKind];
            candidates_[nextCandidate] = Candidate{slot, *slot, static_cast<std::uint32_t>(j)};
            nextCandidate = (nextCandidate + 1) % kCandidates;
            candidateCount = std::max(candidateCount, nextCandidate == 0 ? kCandidates : nextCandidate);
        }
    }
    // Each module's lends together, in the order of its step.
    std::sort(lends_.begin(), lends_.end(),
              [](const Lend& a, const Lend& b) { return a.sourceStep < b.sourceStep; });
    for (std::size_t l = 0; l < lends_.size();) {
        Step& step = steps_[lends_[l].sourceStep];
        step.lendIndex = static_cast<std::uint32_t>(l);
        std::size_t end = l;
        while (end < lends_.size() && lends_[end].sourceStep == lends_[l].sourceStep)
            ++end;
        step.lendCount = static_cast<std::uint16_t>(end - l);
        l = end;
    }
}

} // namespace kestro
