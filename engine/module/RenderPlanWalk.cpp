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

#include <typeinfo>

namespace kestro {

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

} // namespace kestro
