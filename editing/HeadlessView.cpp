/*
 * Keeps the editor's scene as plain records: boxes in a map ordered by module UID and box index,
 * cables in a list. showGroup fills them from the group's children and links, and the other calls
 * then change single records without touching the group. A command therefore has to change both
 * the group and the view, and mismatch compares the two to show where they went apart.
 */
#include "editing/HeadlessView.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"

#include <algorithm>

namespace kestro {

namespace {

// Modules drawn with an input and an output side keep two geometries.
std::uint32_t boxCount(Vorbel* module) {
    // A group has one box whatever it stores. Another module has two from two geometries up, and
    // one when it stores one or none.
    return dynamic_cast<VorbelGroup*>(module) == nullptr && module->getGeometries().size() >= 2 ? 2 : 1;
}

std::string linkText(const LinkInfo& link) {
    return link.producerId + ":" + std::to_string(link.producerChannel) + ">" + link.listenerId + ":" +
           std::to_string(link.listenerChannel);
}

} // namespace

void HeadlessView::showGroup(VorbelGroup* group) {
    // The pointer is not owned and mismatch reads through it, so the group must outlive its time
    // as the shown one.
    shown_ = group;
    boxes_.clear();
    cables_.clear();
    selectedCables_.clear();
    if (!group)
        return;
    // The position 0, 0 counts just for children without a stored geometry.
    for (const auto& [uid, child] : group->getChildren())
        makeBodies(child.get(), 0.0f, 0.0f, 100.0f, 20.0f);
    for (const LinkInfo& link : group->getLinks())
        makeCable(link);
}

void HeadlessView::makeBodies(Vorbel* module, float x, float y, float width, float height) {
    if (!module)
        return;
    const bool stored = !module->getGeometries().empty();
    for (std::uint32_t index = 0; index < boxCount(module); ++index) {
        Box box;
        const Geometry* geometry = stored ? module->getGeometry(index) : nullptr;
        // The place from the stored geometry, the size the command asks.
        box.place = {geometry ? geometry->x : x, geometry ? geometry->y : y, width, height};
        if (module->hasCustomBodyColour()) {
            box.coloured = true;
            std::copy(module->getCustomColour(), module->getCustomColour() + 4, box.colour);
        }
        // Making a box again replaces its record, which also unselects it.
        boxes_[{module->getUID(), index}] = box;
    }
}

bool HeadlessView::removeBodies(const std::string& uid, BoxPlace* last) {
    bool found = false;
    // Keys sort by UID and then index, so a module's boxes lie side by side from index 0 and the
    // walk stops at the next UID. erase returns the following element. With two boxes last ends up
    // with the place of index 1; with none it is left as it was.
    for (auto it = boxes_.lower_bound({uid, 0}); it != boxes_.end() && it->first.first == uid;) {
        if (last)
            *last = it->second.place;
        found = true;
        it = boxes_.erase(it);
    }
    return found;
}

bool HeadlessView::hasBodies(const std::string& uid) {
    // lower_bound may land on another module's box when this one has none, hence the UID check.
    const auto it = boxes_.lower_bound({uid, 0});
    return it != boxes_.end() && it->first.first == uid;
}

bool HeadlessView::boxSize(const std::string& uid, std::uint32_t index, float& w, float& h) {
    const auto it = boxes_.find({uid, index});
    // w and h keep their values when there is no such box.
    if (it == boxes_.end())
        return false;
    w = it->second.place.w;
    h = it->second.place.h;
    return true;
}

// Repeats are kept, so a cable made twice shows up in mismatch as an extra one.
void HeadlessView::makeCable(const LinkInfo& link) { cables_.push_back(link); }

bool HeadlessView::removeCable(const LinkInfo& link) {
    const auto it = std::find(cables_.begin(), cables_.end(), link);
    if (it == cables_.end())
        return false;
    cables_.erase(it);
    // A selected cable must also be in cables_, so it leaves both lists.
    const auto selected = std::find(selectedCables_.begin(), selectedCables_.end(), link);
    if (selected != selectedCables_.end())
        selectedCables_.erase(selected);
    return true;
}

void HeadlessView::moveBox(const std::string& uid, std::uint32_t index, float x, float y) {
    const auto it = boxes_.find({uid, index});
    if (it == boxes_.end())
        return;
    it->second.place.x = x;
    it->second.place.y = y;
}

void HeadlessView::colourBodies(const std::string& uid, const float rgba[4]) {
    for (auto it = boxes_.lower_bound({uid, 0}); it != boxes_.end() && it->first.first == uid; ++it) {
        it->second.coloured = true;
        std::copy(rgba, rgba + 4, it->second.colour);
    }
}

void HeadlessView::resetBodyColour(const std::string& uid) {
    // The colour values stay in the record; without the flag they do not count.
    for (auto it = boxes_.lower_bound({uid, 0}); it != boxes_.end() && it->first.first == uid; ++it)
        it->second.coloured = false;
}

void HeadlessView::unselectAll() {
    for (auto& [key, box] : boxes_)
        box.selected = false;
    selectedCables_.clear();
}

void HeadlessView::selectBodies(const std::string& uid) {
    for (auto it = boxes_.lower_bound({uid, 0}); it != boxes_.end() && it->first.first == uid; ++it)
        it->second.selected = true;
}

void HeadlessView::selectCable(const LinkInfo& link) {
    // Takes a cable that is recorded and not yet selected, so selectedCables_ holds no unknown
    // cable and no repeats.
    if (std::find(cables_.begin(), cables_.end(), link) != cables_.end() &&
        std::find(selectedCables_.begin(), selectedCables_.end(), link) == selectedCables_.end())
        selectedCables_.push_back(link);
}

std::string HeadlessView::mismatch() const {
    if (!shown_)
        return boxes_.empty() && cables_.empty() ? "" : "records without a shown group";
    std::string out;
    // Serves as a set of the keys that should exist; the value is true throughout.
    std::map<BoxKey, bool> expected;
    for (const auto& [uid, child] : shown_->getChildren())
        for (std::uint32_t index = 0; index < boxCount(child.get()); ++index)
            expected[{uid, index}] = true;
    for (const auto& [key, box] : boxes_)
        if (!expected.count(key))
            out += "extra box " + key.first + "/" + std::to_string(key.second) + "; ";
    for (const auto& [key, present] : expected)
        if (!boxes_.count(key))
            out += "missing box " + key.first + "/" + std::to_string(key.second) + "; ";
    // Links are struck off a copy one by one. With one link in the group and the same cable
    // recorded twice, the first record is matched and the second remains to be reported as extra.
    std::vector<LinkInfo> rest = cables_;
    for (const LinkInfo& link : shown_->getLinks()) {
        const auto it = std::find(rest.begin(), rest.end(), link);
        if (it == rest.end())
            out += "missing cable " + linkText(link) + "; ";
        else
            rest.erase(it);
    }
    for (const LinkInfo& link : rest)
        out += "extra cable " + linkText(link) + "; ";
    return out;
}

} // namespace kestro
