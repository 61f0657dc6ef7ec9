/*
 * Walks a layout breadth first to find a module that cannot process fewer frames than its block.
 * The fits method returns a stored answer until the plan generation moves or forget is called;
 * then decide refills walk_, puts each entry to reasonAgainst and logs the outcome. walk_ is both
 * the queue and the list of what was visited, and the walk ends at the first objection or when its
 * room runs out.
 */
#include "plugin/device/ShortBlockCheck.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/LayoutGroup.h"
#include "engine/module/RenderPlan.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/GroupWrapper.h"
#include "hosting/au/VorbelAU.h"
#include "hosting/sdk/VorbelPlug.h"
#include "hosting/vst2/VorbelVST.h"
#include "hosting/vst3/VorbelVST3.h"
#include "platform/log/TraceLog.h"
#include "plugin/rewire/ReWireDevice.h"

#include <string_view>

namespace kestro {

namespace {

// Modules whose rings or rows are whole blocks of the context.
constexpr std::string_view kWholeBlockTypes[] = {
    "com.kestro.BufferGranulator",
    "com.kestro.AudioBuffer",
};

} // namespace

ShortBlockCheck::ShortBlockCheck() { walk_.reserve(kMaxModules); }

// The tests run in order and the first match wins, so a container is reported as such even if it
// also has its own context. The results are string literals, so a caller may keep the pointer.
const char* ShortBlockCheck::reasonAgainst(Vorbel& module, const DSPInfo* info) {
    for (int direction : {0, 1})
        for (const ChannelInfo& port : module.getChannels(direction))
            if (port.kind == PortKind::Magnitude || port.kind == PortKind::Frequency)
                return "spectral ports";
    if (dynamic_cast<GroupWrapper*>(&module))
        return "a container with contexts of its own";
    if (dynamic_cast<VorbelVST*>(&module) || dynamic_cast<VorbelVST3*>(&module) || dynamic_cast<VorbelPlug*>(&module) ||
        dynamic_cast<VorbelAU*>(&module))
        return "a hosted plug-in";
    if (dynamic_cast<ReWireDevice*>(&module))
        return "a ReWire device";
    // A module that reports no context at all passes here.
    if (module.getDSPInfo() && module.getDSPInfo() != info)
        return "a context of its own";
    for (std::string_view type : kWholeBlockTypes)
        if (module.getTypeId() == type)
            return "blocks kept whole";
    return nullptr;
}

bool ShortBlockCheck::fits(LayoutGroup* top, const DSPInfo* info) {
    const std::uint64_t generation = RenderPlan::generation();
    // The answer is keyed by the generation alone, not by top or info: other arguments within the
    // same generation need forget() first.
    if (decided_ && generation == generation_)
        return fits_;
    generation_ = generation;
    decided_ = true;
    fits_ = decide(top, info);
    return fits_;
}

bool ShortBlockCheck::decide(LayoutGroup* top, const DSPInfo* info) {
    walk_.clear();
    // This refusal is stored by fits like any other, but leaves no log line.
    if (!top || !info)
        return false;
    const char* reason = nullptr;
    Vorbel* against = nullptr;
    // Breadth first: the groups found append their children behind.
    const auto addChildren = [this](LayoutGroup* group) {
        if (auto* real = dynamic_cast<VorbelGroup*>(group)) {
            for (const auto& entry : real->getChildren()) {
                // A push_back at full capacity would allocate, so the walk gives up and the layout
                // counts as too large.
                if (walk_.size() == walk_.capacity())
                    return false;
                walk_.push_back(entry.second.get());
            }
            return true;
        }
        // Another kind lists its children itself: only with room to spare.
        if (walk_.capacity() - walk_.size() < kMaxModules / 2)
            return false;
        group->getChildModules(walk_);
        return true;
    };
    bool room = addChildren(top);
    // An index survives the appends made inside the loop, and the size is read anew each round, so
    // children found late are visited too.
    for (std::size_t i = 0; room && !reason && i < walk_.size(); ++i) {
        Vorbel* module = walk_[i];
        if (!module)
            continue;
        if ((reason = reasonAgainst(*module, info)) != nullptr) {
            against = module;
            break;
        }
        if (auto* group = dynamic_cast<LayoutGroup*>(module))
            room = addChildren(group);
    }
    const bool fits = room && !reason;
    // One line per decision, so per graph change at most, never per block.
    if (fits)
        TraceLog::info("PluginDevice: calls shorter than the block run exactly their frames");
    else if (!room)
        TraceLog::infof("PluginDevice: calls shorter than the block run a padded block: more than %zu modules",
                        kMaxModules);
    else
        TraceLog::infof("PluginDevice: calls shorter than the block run a padded block: \"%s\" (%s) has %s",
                        against->getTypeName().c_str(), against->getTypeId().c_str(), reason);
    return fits;
}

} // namespace kestro
