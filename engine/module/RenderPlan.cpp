// Running a plan: the steps in order, each taking what the module's
// request would do, handing back to the requests where a module is found
// otherwise than compiled. Compiling is in RenderPlanWalk.cpp, what the
// steps share in RenderPlanBlocks.cpp.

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
    passes_.reserve(modules);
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

} // namespace kestro
