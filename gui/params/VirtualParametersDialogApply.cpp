/*
 * Carries out OK in the exported-parameters dialog by comparing the rows with what the group
 * exports now and changing the group until the two agree. apply first goes through both sides,
 * updating names and controls on the way and collecting ids to remove, rows to renumber and rows
 * to add. The changes are then made in that order, because a new id may be one that a removal
 * gives up. Links of renumbered parameters are noted beforehand and made again afterwards, as the
 * parameter objects are replaced. A window closed on the way is opened again through showAgain if
 * it was shown.
 */
#include "gui/params/VirtualParametersDialog.h"

#include "editing/ContainerSupport.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "gui/controls/Choice.h"
#include "gui/windows/VorbelGUI.h"

#include <algorithm>
#include <optional>

namespace kestro {

namespace {
namespace virtual_parameters_apply {

// A row and an exported parameter match when they export the same child
// parameter: the same owner object and id.
bool matches(const VirtualParameter* v, const ExportedParameterEntry& e) {
    // Without a target or a source there is no match, so such an exported parameter is removed and
    // such a row is added. Names are not compared, which lets a renamed row still find its
    // parameter.
    const Parameter* t = v->getTarget();
    return t && e.source && t->getOwner() == e.source->getOwner() && t->getId() == e.source->getId();
}

// A link kept across renumbering. The group's end is held as an id because the VirtualParameter
// behind it is replaced, while an end outside the group stays and can be held by pointer.
struct GroupLink {
    std::int32_t id;         // the group end's new id (the source end's for inner links)
    std::int32_t otherId;    // inner links: the target end's new id
    Parameter* outside;      // outgoing: the target; incoming: the source
};

} // namespace virtual_parameters_apply
} // namespace


// The window is opened with the dialog's parent, since the dialog itself ends right after this in
// apply.
void VirtualParametersDialog::showAgain(bool shown) {
    if (shown)
        group_.openUI(GetParent());
}

void VirtualParametersDialog::apply() {
    bool modified = false;
    // 1. Columns.
    if (Parameter* numColumns = group_.getParameter(ParamNumColumns)) {
        std::int32_t current = 1;
        numColumns->getValue(current);
        // The choice counts from 0 and the parameter from 1, so selection 2 means 3 columns.
        const std::int32_t wanted = columns->GetSelection() + 1;
        if (current != wanted) {
            group_.setParameter(numColumns, wanted);
            windowChanged_ = true;
            modified = true;
        }
    }
    // Both passes below read this one snapshot, so nothing may be removed or replaced until they
    // are done; they just collect the work.
    ParameterList snapshot;
    group_.getParameters(snapshot);
    auto update = [&](VirtualParameter* v, const ExportedParameterEntry& e) {
        if (v->getGuiKind() != e.guiKind) {
            v->setGuiKind(static_cast<ParameterGuiKind>(e.guiKind));
            modified = true;
        }
        if (v->getName() != e.name) {
            v->setName(e.name);
            modified = true;
        }
    };
    // 2. Update and removal pass.
    std::vector<std::int32_t> removals;
    for (Parameter* p : snapshot) {
        // Parameters of the group that are not VirtualParameter objects are passed over, so they
        // are neither updated nor removed.
        auto* v = dynamic_cast<VirtualParameter*>(p);
        if (!v)
            continue;
        const auto row = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return virtual_parameters_apply::matches(v, *e); });
        if (row != entries_.end()) {
            update(v, **row);
        } else {
            removals.push_back(v->getId());
            modified = true;
        }
    }
    // 3. Row pass.
    std::vector<std::pair<std::int32_t, ExportedParameterEntry*>> renumber;  // old id, row
    std::vector<ExportedParameterEntry*> additions;
    for (const auto& e : entries_) {
        VirtualParameter* found = nullptr;
        for (Parameter* p : snapshot)
            if (auto* v = dynamic_cast<VirtualParameter*>(p); v && virtual_parameters_apply::matches(v, *e))
                found = v;
        if (!found) {
            additions.push_back(e.get());
            modified = true;
            continue;
        }
        if (found->getId() != e->id) {
            // With A, B and C exported as 0, 1 and 2 and the rows now B = 0 and C = 1, A's id 0 is
            // in removals and this list becomes (1, B) and (2, C). The old id is needed later to
            // find the parameter and to translate link ends.
            renumber.emplace_back(found->getId(), e.get());
            modified = true;
        }
        update(found, *e);
    }
    const bool removedOrRenumbered = !removals.empty() || !renumber.empty();
    // 4. Removals.
    for (const std::int32_t id : removals)
        group_.removeVirtualParameter(id);
    ParameterPool& pool = ParameterPool::instance();
    // 6. Renumbering, links carried to the new ids.
    bool wasShown = false;
    if (!renumber.empty()) {
        if (VorbelGUI* window = group_.getGUI()) {
            // The state has to be read before closeUI; step 8 relies on it to show the window
            // again.
            wasShown = window->isShown();
            group_.closeUI();
        }
        // Gives nothing when the id stays as it is. It compares ids alone, so the caller must
        // first make sure through ours that the parameter is the group's.
        auto newId = [&](const Parameter* p) -> std::optional<std::int32_t> {
            for (const auto& [oldId, e] : renumber)
                if (p->getId() == oldId)
                    return e->id;
            return std::nullopt;
        };
        // A link end is the group's by owner object: another group may bear its name.
        auto ours = [&](const Parameter* p) { return p && p->getOwner() == static_cast<ParameterSource*>(&group_); };
        // Links are sorted out before any replacement, while both ends can still be read. If ids 5
        // and 6 are swapped, a link from 5 to an outside parameter is stored as id 6 with that
        // target, and one from 5 to 6 inside the group as 6 to 5.
        ParameterLinkList links;
        pool.getLinksOfSource(&group_, links);
        std::vector<virtual_parameters_apply::GroupLink> outgoing, incoming, inner;
        for (const auto& [source, target] : links) {
            const bool s = ours(source), t = ours(target);
            if (s && t) {
                const auto ns = newId(source), nt = newId(target);
                if (ns || nt)
                    inner.push_back({ns.value_or(source->getId()), nt.value_or(target->getId()), nullptr});
            } else if (s) {
                if (const auto ns = newId(source))
                    outgoing.push_back({*ns, 0, target});
            } else if (t) {
                if (const auto nt = newId(target))
                    incoming.push_back({*nt, 0, source});
            }
        }
        // Links are made again in order of the new id; the stable sort keeps the pool's order
        // among links that share one.
        for (auto* list : {&outgoing, &incoming, &inner})
            std::stable_sort(list->begin(), list->end(), [](const virtual_parameters_apply::GroupLink& a, const virtual_parameters_apply::GroupLink& b) { return a.id < b.id; });
        group_.clearStash();
        for (const auto& [oldId, e] : renumber) {
            // The child's link to the old exported parameter is taken off before that object is
            // replaced. e->source cannot be null here, because a row gets into renumber only
            // through matches.
            if (auto* v = dynamic_cast<VirtualParameter*>(group_.getParameter(oldId)); v && e->source->getOwner())
                e->source->getOwner()->removeLink(e->source->getId(), v);
            group_.replaceVirtualParameter(oldId, new VirtualParameter(&group_, e->id, e->source, e->name,
                                                                        static_cast<ParameterGuiKind>(e->guiKind)));
        }
        group_.deleteStash();
        // Linking waits until the last replacement, since halfway through a swap an id may still
        // mean the other parameter. Ends are looked up by their new id, and a link whose end is
        // not found is dropped.
        for (const virtual_parameters_apply::GroupLink& l : outgoing)
            if (Parameter* p = group_.getParameter(l.id))
                pool.linkParameters(p, l.outside, nullptr, false);
        for (const virtual_parameters_apply::GroupLink& l : incoming)
            if (Parameter* p = group_.getParameter(l.id))
                pool.linkParameters(l.outside, p, nullptr, false);
        for (const virtual_parameters_apply::GroupLink& l : inner) {
            Parameter* s = group_.getParameter(l.id);
            Parameter* t = group_.getParameter(l.otherId);
            if (s && t)
                pool.linkParameters(s, t, nullptr, false);
        }
    }
    // 7. Additions; registered once the group took them.
    for (ExportedParameterEntry* e : additions) {
        auto* made = new VirtualParameter(&group_, e->id, e->source, e->name, static_cast<ParameterGuiKind>(e->guiKind));
        if (group_.addVirtualParameter(made))
            pool.addParameter(made);
    }
    // 8. The group's window.
    const bool rebuild = !additions.empty() || (!removedOrRenumbered && windowChanged_);
    if (rebuild) {
        // Renumbering has already closed the window, so wasShown carries what isShown can no
        // longer tell.
        bool shown = wasShown;
        if (VorbelGUI* window = group_.getGUI())
            shown = shown || window->isShown();
        group_.closeUI();
        showAgain(shown);
    } else {
        showAgain(wasShown);
    }
    // 9. The layout is modified; the copies of a first voice export what it
    // exports now, linked to it.
    if (modified) {
        // Pressing OK without a change gets past this block: no event is pushed and the copies are
        // left alone.
        if (VorbelContext* context = group_.getContext())
            context->pushEvent(LayoutModified, nullptr);
        container_edit::remakeCopiesOf(&group_);
    }
    EndModal(wxID_OK);
}

} // namespace kestro
