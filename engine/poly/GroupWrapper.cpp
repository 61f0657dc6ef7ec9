/*
 * Makes a container module answer calls in place of the group it wraps. The forwarding methods ask
 * wrappedGroup() afresh on every call and keep no pointer, so a container that gains or hands back
 * its group switches between group and module base at the next call. Parameter calls are split by
 * id: value changes go through forwardTarget() and ownParameter(), while links and the editable
 * flag follow ownsLinkId(). The list methods merge the group's parameters with the container's and
 * filter out ids that would otherwise clash. The class's own field, droppedLinks_, is refilled by
 * recordDroppedLinks() and then edited link by link through holdLink() and forgetHeldLink().
 */
#include "engine/poly/GroupWrapper.h"

#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"

#include <algorithm>
#include <initializer_list>

namespace kestro {

namespace {

bool isOneOf(std::int32_t id, std::initializer_list<std::int32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Appends to out without clearing it, keeps the source order and skips null entries, so callers
// can build one list from several sources by calling it repeatedly.
void appendWithout(const ParameterList& from, ParameterList& out, std::initializer_list<std::int32_t> dropped) {
    for (Parameter* p : from)
        if (p && !isOneOf(p->getId(), dropped))
            out.push_back(p);
}

} // namespace

GroupWrapper::GroupWrapper() { keepOpenUIParameter = 1; }

// This set and the one in ownsLinkId() differ only in ParamUseFades. Its value is set on the
// container, but its links and editable flag go to the group, so choose the test by the kind of
// operation and not just by the id.
bool GroupWrapper::ownsParameterId(std::int32_t id) {
    return isOneOf(id, {ParamOpenUI, ParamUseFades, ParamMutate, ParamRandomize, ParamMode});
}

bool GroupWrapper::ownsLinkId(std::int32_t id) {
    return isOneOf(id, {ParamOpenUI, ParamMutate, ParamRandomize, ParamMode});
}

// Null covers three cases: no group, a null parameter, or an id the container owns. The callers
// treat them alike and fall back to the module base with ownParameter(), so a null parameter ends
// up there as null.
VorbelGroup* GroupWrapper::forwardTarget(const Parameter* parameter) const {
    VorbelGroup* group = wrappedGroup();
    if (!group || !parameter || ownsParameterId(parameter->getId()))
        return nullptr;
    return group;
}

// Looks the parameter up again by id because the pointer passed in may be the group's parameter
// with the same id. The call is qualified on purpose: the override of getParameter() would send
// ids outside the container's set to the group.
Parameter* GroupWrapper::ownParameter(const Parameter* parameter) {
    return parameter ? ParameterSource::getParameter(parameter->getId()) : nullptr;
}

// --- names -------------------------------------------------------------------------------------

void GroupWrapper::setName(const std::string& name) {
    // The container takes the name even when a group is wrapped, so both carry it. getName() then
    // reads the group's copy, and the container's own shows again only once no group is wrapped.
    Vorbel::setName(name);
    if (VorbelGroup* group = wrappedGroup())
        group->setName(name);
}

void GroupWrapper::applyName(const std::string& name) {
    Vorbel::applyName(name);
    if (VorbelGroup* group = wrappedGroup())
        group->applyName(name);
}

const std::string& GroupWrapper::getName() const {
    if (VorbelGroup* group = wrappedGroup())
        return group->getName();
    return NamedObject::getName();
}

const char* GroupWrapper::readName() const {
    if (VorbelGroup* group = wrappedGroup())
        return group->readName();
    return NamedObject::readName();
}

// --- forwarded ---------------------------------------------------------------------------------

Geometry* GroupWrapper::getGeometry(std::uint32_t index) {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getGeometry(index) : Vorbel::getGeometry(index);
}

void GroupWrapper::setGeometry(Geometry geometry, std::int32_t index) {
    if (VorbelGroup* group = wrappedGroup())
        group->setGeometry(geometry, index);
    else
        Vorbel::setGeometry(geometry, index);
}

void GroupWrapper::addGeometry(Geometry geometry) {
    if (VorbelGroup* group = wrappedGroup())
        group->addGeometry(geometry);
    else
        Vorbel::addGeometry(geometry);
}

// The reference belongs to whichever object answers at this moment. Fetch it again after the
// wrapped group changes, because the next call may return a different list.
std::vector<Geometry>& GroupWrapper::getGeometries() {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getGeometries() : Vorbel::getGeometries();
}

void GroupWrapper::setGeometries(const std::vector<Geometry>& list) {
    if (VorbelGroup* group = wrappedGroup())
        group->setGeometries(list);
    else
        Vorbel::setGeometries(list);
}

std::int32_t GroupWrapper::getGuiState() {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getGuiState() : Vorbel::getGuiState();
}

void GroupWrapper::setWindowGeometry(Geometry geometry) {
    if (VorbelGroup* group = wrappedGroup())
        group->setWindowGeometry(geometry);
    else
        Vorbel::setWindowGeometry(geometry);
}

Geometry& GroupWrapper::getWindowGeometry() {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getWindowGeometry() : Vorbel::getWindowGeometry();
}

// With no group wrapped this does nothing; there is no fall back to the module base as in
// closeUI(). The same holds for finishLoad(), openUI(), showUI(), randomize() and mutate().
void GroupWrapper::prepareSave() {
    if (VorbelGroup* group = wrappedGroup())
        group->prepareSave();
}

void GroupWrapper::finishLoad() {
    if (VorbelGroup* group = wrappedGroup())
        group->finishLoad();
}

VorbelGUI* GroupWrapper::getGUI() {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getGUI() : Vorbel::getGUI();
}

void GroupWrapper::openUI(wxWindow* parent) {
    if (VorbelGroup* group = wrappedGroup())
        group->openUI(parent);
}

void GroupWrapper::showUI(bool show) {
    if (VorbelGroup* group = wrappedGroup())
        group->showUI(show);
}

void GroupWrapper::closeUI() {
    if (VorbelGroup* group = wrappedGroup())
        group->closeUI();
    else
        Vorbel::closeUI();
}

bool GroupWrapper::hasCapabilities(std::int32_t mask) {
    VorbelGroup* group = wrappedGroup();
    return group ? group->hasCapabilities(mask) : Vorbel::hasCapabilities(mask);
}

void GroupWrapper::setAttribute(const std::string& name, const std::string& value) {
    if (VorbelGroup* group = wrappedGroup())
        group->setAttribute(name, value);
    else
        Vorbel::setAttribute(name, value);
}

std::string& GroupWrapper::getAttribute(const std::string& name) {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getAttribute(name) : Vorbel::getAttribute(name);
}

bool GroupWrapper::hasAttribute(const std::string& name) {
    VorbelGroup* group = wrappedGroup();
    return group ? group->hasAttribute(name) : Vorbel::hasAttribute(name);
}

std::vector<std::string> GroupWrapper::getAttributeNames() {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getAttributeNames() : Vorbel::getAttributeNames();
}

// The parameter is handed on as it is, with no check of its id, unlike in the setParameter()
// overloads.
void GroupWrapper::choicesChanged(Parameter* parameter) {
    if (VorbelGroup* group = wrappedGroup())
        group->choicesChanged(parameter);
    else
        Vorbel::choicesChanged(parameter);
}

void GroupWrapper::randomize() {
    if (VorbelGroup* group = wrappedGroup())
        group->randomize();
}

void GroupWrapper::mutate() {
    if (VorbelGroup* group = wrappedGroup())
        group->mutate();
}

void GroupWrapper::getPresetNames(std::vector<std::string>& out) {
    if (VorbelGroup* group = wrappedGroup())
        group->getPresetNames(out);
    else
        Vorbel::getPresetNames(out);
}

void GroupWrapper::saveState() {
    if (VorbelGroup* group = wrappedGroup())
        group->saveState();
    else
        Vorbel::saveState();
}

void GroupWrapper::loadState() {
    if (VorbelGroup* group = wrappedGroup())
        group->loadState();
    else
        Vorbel::loadState();
}

// The preset methods all pick their object the same way, so an index obtained here fits
// resetPreset(), copyPreset(), removePreset() and renamePreset() as long as the same group stays
// wrapped.
std::int32_t GroupWrapper::addPreset(bool readOnly, bool captureAttributes) {
    VorbelGroup* group = wrappedGroup();
    return group ? group->addPreset(readOnly, captureAttributes) : Vorbel::addPreset(readOnly, captureAttributes);
}

void GroupWrapper::resetPreset(std::uint32_t index) {
    if (VorbelGroup* group = wrappedGroup())
        group->resetPreset(index);
    else
        Vorbel::resetPreset(index);
}

void GroupWrapper::copyPreset(std::uint32_t from, std::uint32_t to) {
    if (VorbelGroup* group = wrappedGroup())
        group->copyPreset(from, to);
    else
        Vorbel::copyPreset(from, to);
}

void GroupWrapper::removePreset(std::uint32_t index) {
    if (VorbelGroup* group = wrappedGroup())
        group->removePreset(index);
    else
        Vorbel::removePreset(index);
}

void GroupWrapper::renamePreset(std::uint32_t index, const std::string& name) {
    if (VorbelGroup* group = wrappedGroup())
        group->renamePreset(index, name);
    else
        Vorbel::renamePreset(index, name);
}

void GroupWrapper::reorderPresets(const std::vector<std::int64_t>& order,
                                  const std::map<std::int64_t, bool>& readOnlyByIndex) {
    if (VorbelGroup* group = wrappedGroup())
        group->reorderPresets(order, readOnlyByIndex);
    else
        Vorbel::reorderPresets(order, readOnlyByIndex);
}

// Gives direct access to the list that owns the presets, the group's or the base's. Changes made
// through the reference act on that object itself and not on a copy.
std::vector<std::unique_ptr<Preset>>& GroupWrapper::getPresets() {
    VorbelGroup* group = wrappedGroup();
    return group ? group->getPresets() : Vorbel::getPresets();
}

void GroupWrapper::setPresetParameterRange(std::uint32_t index, std::int32_t id, Parameter* parameter,
                                           const std::string& value, bool locked, double userMin, double userMax,
                                           double mutationFactor) {
    if (VorbelGroup* group = wrappedGroup())
        group->setPresetParameterRange(index, id, parameter, value, locked, userMin, userMax, mutationFactor);
    else
        Vorbel::setPresetParameterRange(index, id, parameter, value, locked, userMin, userMax, mutationFactor);
}

void GroupWrapper::setParameterRangeInAllPresets(std::int32_t id, bool locked, double userMin, double userMax,
                                                 double mutationFactor) {
    if (VorbelGroup* group = wrappedGroup())
        group->setParameterRangeInAllPresets(id, locked, userMin, userMax, mutationFactor);
    else
        Vorbel::setParameterRangeInAllPresets(id, locked, userMin, userMax, mutationFactor);
}

void GroupWrapper::setPresetAttribute(std::uint32_t index, const std::string& name, const std::string& value) {
    if (VorbelGroup* group = wrappedGroup())
        group->setPresetAttribute(index, name, value);
    else
        Vorbel::setPresetAttribute(index, name, value);
}

void GroupWrapper::clearPresets() {
    if (VorbelGroup* group = wrappedGroup())
        group->clearPresets();
    else
        Vorbel::clearPresets();
}

// Unlike most forwarded calls this one runs on both objects, the container first, so that their
// modes stay in step. notify is passed to both, so each handles the notification by its own rules.
void GroupWrapper::setProcessingMode(std::int32_t mode, bool notify) {
    Vorbel::setProcessingMode(mode, notify);
    if (VorbelGroup* group = wrappedGroup())
        group->setProcessingMode(mode, notify);
}

// --- parameters ----------------------------------------------------------------------------------

Parameter* GroupWrapper::getParameter(std::int32_t id) {
    VorbelGroup* group = wrappedGroup();
    // The base lookup is called by its qualified name, since an unqualified call would enter this
    // override again and never end.
    if (!group || ownsParameterId(id))
        return ParameterSource::getParameter(id);
    return group->getParameter(id);
}

bool GroupWrapper::setParameter(std::int32_t id, const std::string& text) {
    VorbelGroup* group = wrappedGroup();
    if (!group || ownsParameterId(id))
        return Vorbel::setParameter(id, text);
    return group->setParameter(id, text);
}

bool GroupWrapper::setParameter(Parameter* parameter, float value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->setParameter(parameter, value);
    // Example: the group's "Mutate" parameter is passed in. Its id is in the container's set, so
    // forwardTarget() gives null, ownParameter() finds the container's parameter with that id, and
    // the value lands there while the group's object stays untouched. The other overloads and the
    // increment and decrement calls work the same way.
    return Vorbel::setParameter(ownParameter(parameter), value);
}

bool GroupWrapper::setParameter(Parameter* parameter, std::int32_t value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->setParameter(parameter, value);
    return Vorbel::setParameter(ownParameter(parameter), value);
}

bool GroupWrapper::setParameter(Parameter* parameter, const std::string& value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->setParameter(parameter, value);
    return Vorbel::setParameter(ownParameter(parameter), value);
}

bool GroupWrapper::setParameter(Parameter* parameter, bool value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->setParameter(parameter, value);
    return Vorbel::setParameter(ownParameter(parameter), value);
}

// Only the first parameter decides where the call goes and is mapped to the container's own. The
// second is passed on unchanged in both branches.
bool GroupWrapper::setParameter(Parameter* parameter, Parameter* other) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->setParameter(parameter, other);
    return Vorbel::setParameter(ownParameter(parameter), other);
}

bool GroupWrapper::setParameter(Parameter* parameter, double value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->setParameter(parameter, value);
    return Vorbel::setParameter(ownParameter(parameter), value);
}

bool GroupWrapper::incrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->incrementParameter(parameter, steps, value);
    return Vorbel::incrementParameter(ownParameter(parameter), steps, value);
}

bool GroupWrapper::decrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    if (VorbelGroup* group = forwardTarget(parameter))
        return group->decrementParameter(parameter, steps, value);
    return Vorbel::decrementParameter(ownParameter(parameter), steps, value);
}

void GroupWrapper::setParameterEditable(Parameter* parameter, bool editable) {
    VorbelGroup* group = wrappedGroup();
    // Tests ownsLinkId() and not forwardTarget(), so the flag of "Use fades" is set on the group
    // although its value is set on the container. A null parameter goes to the base branch, where
    // ownParameter() keeps it null.
    if (parameter && group && !ownsLinkId(parameter->getId()))
        group->setParameterEditable(parameter, editable);
    else
        Vorbel::setParameterEditable(ownParameter(parameter), editable);
}

// Asks neither wrappedGroup() nor the group: the route depends on the parameter's id and on its
// type.
bool GroupWrapper::getValueText(Parameter* parameter, std::string& out) {
    if (!parameter)
        return false;
    // A VirtualParameter stands for a target elsewhere, so the text comes from the target's owner,
    // which knows how to format it. Without a target or an owner the result is false. Parameters
    // of other types, and the ids in the container's link set, drop through to the base below.
    if (!ownsLinkId(parameter->getId()))
        if (auto* exported = dynamic_cast<VirtualParameter*>(parameter)) {
            Parameter* target = exported->getTarget();
            ParameterSource* owner = target ? target->getOwner() : nullptr;
            return owner ? owner->getValueText(target, out) : false;
        }
    return ParameterSource::getValueText(parameter, out);
}

void GroupWrapper::addLink(std::int32_t id, Parameter* target) {
    VorbelGroup* group = wrappedGroup();
    // Links of "Use fades" go to the group here, because that id is missing from the link set.
    // removeLink() must use the same test, or a link would be taken from a different object than
    // the one it was added to.
    if (!group || ownsLinkId(id))
        ParameterSource::addLink(id, target);
    else
        group->addLink(id, target);
}

void GroupWrapper::removeLink(std::int32_t id, Parameter* target) {
    VorbelGroup* group = wrappedGroup();
    if (!group || ownsLinkId(id))
        ParameterSource::removeLink(id, target);
    else
        group->removeLink(id, target);
}

void GroupWrapper::fireParameterUpdate(Parameter* parameter, bool includeSelf) {
    VorbelGroup* group = wrappedGroup();
    if (!parameter)
        return;
    // Asks the virtual firesOwn() and not ownsParameterId() directly, so a derived container can
    // change which ids fire on itself without altering where values are set. The parameter is
    // passed on as given, with no mapping through ownParameter().
    if (!group || firesOwn(parameter->getId()))
        ParameterSource::fireParameterUpdate(parameter, includeSelf);
    else
        group->fireParameterUpdate(parameter, includeSelf);
}

void GroupWrapper::getExportedParameters(ParameterList& out) {
    if (VorbelGroup* group = wrappedGroup()) {
        // The group's entries are gathered in a local list first, so the filter applies to them
        // alone and not to what the caller already had in out.
        ParameterList inner;
        group->getExportedParameters(inner);
        // ParamUseFades is not in this list, so the group's parameter with that id passes through
        // if the group reports it. getParameters() does drop it.
        appendWithout(inner, out, {VorbelGroup::kSetAsCurrent, ParamOpenUI, ParamMutate, ParamRandomize, ParamMode});
    }
    ParameterList own;
    Vorbel::getExportedParameters(own);
    // The container's preset number is left out because the presets in use are the group's, whose
    // own preset number is not filtered above. This also happens when no group is wrapped.
    appendWithout(own, out, {ParamPresetNumber});
}

void GroupWrapper::getParametersFlagB(ParameterList& out) {
    if (VorbelGroup* group = wrappedGroup()) {
        ParameterList inner;
        group->getParametersFlagB(inner);
        appendWithout(inner, out, {VorbelGroup::kSetAsCurrent, ParamOpenUI, ParamMutate, ParamRandomize, ParamMode});
    }
    ParameterList own;
    Vorbel::getParametersFlagB(own);
    appendWithout(own, out, {ParamPresetNumber});
}

void GroupWrapper::getParameters(ParameterList& out) {
    if (VorbelGroup* group = wrappedGroup()) {
        ParameterList inner;
        group->getParameters(inner);
        appendWithout(inner, out,
                      {VorbelGroup::kSetAsCurrent, ParamOpenUI, ParamUseFades, ParamMutate, ParamRandomize, ParamMode});
    }
    ParameterList own;
    // Takes the list from ParameterSource, whereas the two methods above take theirs from Vorbel.
    ParameterSource::getParameters(own);
    appendWithout(own, out, {ParamPresetNumber});
}

void GroupWrapper::getOwnLinks(ParameterLinkList& out) {
    ParameterLinkList own;
    ParameterSource::getLinks(own);
    for (const ParameterLinkPair& link : own)
        if (link.first)
            if (Parameter* mine = ParameterSource::getParameter(link.first->getId()))
                out.push_back({mine, link.second});
}

void GroupWrapper::holdLink(const RecordedLink& link) {
    // Two links are the same only when all four fields match. One source parameter linked to two
    // targets therefore gives two entries, while holding either of them again changes nothing.
    for (const RecordedLink& held : droppedLinks_)
        if (held.sourceUID == link.sourceUID && held.sourceId == link.sourceId && held.targetUID == link.targetUID &&
            held.targetId == link.targetId)
            return;
    droppedLinks_.push_back(link);
}

void GroupWrapper::forgetHeldLink(const RecordedLink& link) {
    // Removes every entry equal in all four fields. A link that is not held leaves the list as it
    // was.
    droppedLinks_.erase(std::remove_if(droppedLinks_.begin(), droppedLinks_.end(),
                                       [&](const RecordedLink& held) {
                                           return held.sourceUID == link.sourceUID && held.sourceId == link.sourceId &&
                                                  held.targetUID == link.targetUID && held.targetId == link.targetId;
                                       }),
                        droppedLinks_.end());
}

void GroupWrapper::recordDroppedLinks(VorbelGroup* group, bool groupsOwn) {
    // Clears before the checks, so a call with a null group or without a pool still empties the
    // list, including links added through holdLink().
    droppedLinks_.clear();
    if (!group || !ParameterPool::exists())
        return;
    // The group itself does not count as inside, which lets the links of its own parameters be
    // told apart below from those of the modules it contains.
    const auto inside = [group](const ParameterSource* owner) {
        return owner != group && group->containsChild(owner->getUID(), true);
    };
    for (const auto& [source, target] : ParameterPool::instance().getLinks()) {
        const ParameterSource* from = source ? source->getOwner() : nullptr;
        const ParameterSource* to = target ? target->getOwner() : nullptr;
        // A link with both ends on modules inside does not cross the group's edge. One lacking an
        // end or an owner has no UID to record. Both are passed over.
        if (!from || !to || (inside(from) && inside(to)))
            continue;
        const bool touchesInside = inside(from) || inside(to);
        const bool touchesGroup = from == group || to == group;
        // An end on the group itself takes precedence. Inside module to outside module is recorded
        // whatever groupsOwn says; group to inside module only with groupsOwn; outside to outside
        // never.
        if (touchesGroup ? groupsOwn : touchesInside)
            droppedLinks_.push_back({from->getUID(), source->getId(), to->getUID(), target->getId()});
    }
}

// --- ports -----------------------------------------------------------------------------------

std::uint32_t GroupWrapper::countPorts(VorbelGroup* group, int direction, PortKind kind) {
    if (!group)
        return 0;
    std::uint32_t n = 0;
    for (const ChannelInfo& port : group->getChannels(direction))
        if (port.kind == kind)
            ++n;
    return n;
}

void GroupWrapper::nameChannelsAfter(VorbelGroup* group) {
    if (!group)
        return;
    for (const int direction : {DirectionInput, DirectionOutput}) {
        const std::vector<ChannelInfo>& theirs = group->getChannels(direction);
        for (ChannelInfo& port : getChannels(direction))
            for (const ChannelInfo& other : theirs)
                if (other.kind == port.kind && other.indexInKind == port.indexInKind) {
                    port.name = other.name;
                    break;
                }
    }
}

} // namespace kestro
