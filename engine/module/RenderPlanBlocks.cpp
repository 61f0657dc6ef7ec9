// What the steps of a plan share, worked out after the last root: the
// blocks some outputs are written into, the input connectors' outputs read
// through, the groups taken plainly.

#include "engine/module/RenderPlan.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/GroupConnector.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"

#include <algorithm>

namespace kestro {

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
            // No room left (never grown on the render thread): copied.
            if (found != static_cast<std::size_t>(output.connectionCount) || passes_.size() == passes_.capacity())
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
