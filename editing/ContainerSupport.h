#pragma once

#include "editing/EditContext.h"
#include "editing/EditSupport.h"
#include "engine/module/LinkInfo.h"

#include <string>
#include <vector>

namespace kestro {

class GroupWrapper;
class Vorbel;
class VorbelGroup;

// Steps the container commands (polyphonic containers, DSP adapters)
// share. GUI thread.
namespace container_edit {

// Takes from's boxes off the view (noting the last one's place) and gives
// to boxes at that place.
void swapBoxes(EditContext& context, VorbelGroup* parent, const std::string& from, Vorbel* to);
// Takes the cables of uid off the view.
void dropCables(EditContext& context, VorbelGroup* parent, const std::vector<LinkInfo>& cables);
// Links each cable in parent, drawing those made.
void linkAll(EditContext& context, VorbelGroup* parent, const std::vector<LinkInfo>& cables);
// The parameter links with an end on module, that end renamed to newUID.
std::vector<ParameterLinkRecord> linksRenamed(Vorbel* module, const std::string& newUID);
// The links across the wrapped group's edge that the container dropped.
std::vector<ParameterLinkRecord> droppedLinks(const GroupWrapper& container);
// Makes the copies of every polyphonic container whose first voice holds
// module again, innermost first: a change inside a first voice reaches the
// copies as a reopen of the layout would give it them.
void remakeCopiesAround(Vorbel* module);
// The same for an edit of group's modules or cables: the copies of the
// first voice that is group or holds it play the edit at once.
void remakeCopiesOf(VorbelGroup* group);
// The links the pool holds between a module inside group and one outside
// it, and with groupsOwn those with an end on the group's own parameters
// (an adapter drops them too): made while the group was wrapped, which
// wrapping it again drops.
std::vector<ParameterLinkRecord> linksAcross(VorbelGroup* group, bool groupsOwn);
// Makes those links again on the container that wrapped the group anew,
// which no longer holds them.
void relinkAcross(GroupWrapper& container, const std::vector<ParameterLinkRecord>& links);

} // namespace container_edit
} // namespace kestro
