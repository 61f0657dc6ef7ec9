/*
 * Lines up or spaces out the selected boxes. The constructor records where each box is, arrange
 * works out the new places from that record without touching any module, and Do and Undo both
 * write through moveBox. Because Do starts from the recorded places and not the present ones,
 * running it again after Undo gives the same layout. Modules are looked up by UID on each move,
 * and one that no longer exists is passed over.
 */
#include "editing/AlignCommand.h"

#include "editing/EditSupport.h"
#include "engine/module/Vorbel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestro {

namespace {

// Added after a box's width when spreading horizontally; kColumnGap is added after its height when
// spreading vertically.
constexpr float kRowGap = 20.0f;
constexpr float kColumnGap = 50.0f;
constexpr float kSecondBoxShift = 25.0f;

} // namespace

AlignCommand::AlignCommand(const EditSelection& selection, EditContext& context, Mode mode)
    : CommandBase("Align Selection", context), mode_(mode) {
    for (const SelectedBox& box : selection.boxes) {
        Vorbel* module = findVorbelByUID(box.uid);
        const Geometry* geometry = module ? module->getGeometry(box.index) : nullptr;
        // A box listed twice is recorded once, and one whose module or geometry cannot be found is
        // left out of the command.
        if (!geometry || boxes_.count({box.uid, box.index}))
            continue;
        Place place{geometry->x, geometry->y, geometry->w, geometry->h};
        if (context.view)
            context.view->boxSize(box.uid, box.index, place.w, place.h);
        boxes_[{box.uid, box.index}] = place;
    }
}

std::map<AlignCommand::Key, AlignCommand::Place> AlignCommand::arrange(const std::map<Key, Place>& boxes, Mode mode) {
    std::map<Key, Place> out = boxes;
    if (boxes.empty())
        return out;
    // The limits start from the first box, not from zero, so boxes that all lie at negative or at
    // large positions are measured correctly.
    float minX = boxes.begin()->second.x, minY = boxes.begin()->second.y;
    float maxX = minX, maxY = minY, maxRight = minX + boxes.begin()->second.w,
          maxTop = minY + boxes.begin()->second.h;
    for (const auto& [key, p] : boxes) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        maxRight = std::max(maxRight, p.x + p.w);
        maxTop = std::max(maxTop, p.y + p.h);
    }
    if (mode == DistributeHorizontally || mode == DistributeVertically) {
        const bool horizontal = mode == DistributeHorizontally;
        std::vector<std::pair<long, Key>> order;
        for (const auto& [key, p] : boxes)
            order.push_back({static_cast<long>(std::trunc(horizontal ? p.x : p.y)), key});
        // Boxes are ordered by the whole part of their position, and ties keep the map's order by
        // UID and box index. So 10.9 and 10.2 both count as 10, whichever is further left.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The first box keeps its place apart from the fraction, and each next one follows at a
        // fixed gap. Horizontally, boxes at 10.6 (width 100) and 300 end at 10 and 10 + 100 + 20 =
        // 130.
        float running = static_cast<float>(order.front().first);
        for (const auto& [start, key] : order) {
            Place& p = out[key];
            (horizontal ? p.x : p.y) = running;
            running += horizontal ? kRowGap + p.w : kColumnGap + p.h;
        }
        return out;
    }
    std::map<std::string, float> firstX;  // per module, the first box's recorded x
    for (auto& [key, p] : out) {
        switch (mode) {
        case CenterHorizontally: p.y = (minY + maxTop) / 2.0f; break;
        case Top: p.y = maxY; break;
        case Bottom: p.y = minY; break;
        // Puts each box's middle on the middle of the whole selection: with limits 0 and 400, a
        // box 100 wide goes to 150 and spans 150 to 250.
        case CenterVertically: p.x = (minX + maxRight - p.w) / 2.0f; break;
        case Left: p.x = minX; break;
        case Right: p.x = maxRight - p.w; break;
        default: break;
        }
        // These modes leave x alone, so two boxes of one module can land on each other. With the
        // first at 100 and the second at 120, both 80 wide, the ranges meet and the second moves
        // to 145. Boxes of different modules are not compared.
        if (mode == CenterHorizontally || mode == Top || mode == Bottom) {
            const auto seen = firstX.find(key.first);
            if (seen == firstX.end()) {
                firstX[key.first] = p.x;
            } else if (p.x <= seen->second + p.w && seen->second <= p.x + p.w) {
                // Both boxes of the module on one line would overlap.
                p.x += kSecondBoxShift;
            }
        }
    }
    return out;
}

bool AlignCommand::Do() {
    markModified();
    for (const auto& [key, p] : arrange(boxes_, mode_))
        moveBox(key, p.x, p.y);
    edit::refresh(context);
    return true;
}

bool AlignCommand::Undo() {
    restoreModified();
    for (const auto& [key, p] : boxes_)
        moveBox(key, p.x, p.y);
    edit::refresh(context);
    return true;
}

void AlignCommand::moveBox(const Key& key, float x, float y) {
    Vorbel* module = findVorbelByUID(key.first);
    if (!module)
        return;
    // Changes a copy and hands it to setGeometry, so everything but x and y is kept as it is now,
    // including a size changed since the recording.
    if (Geometry* geometry = module->getGeometry(key.second)) {
        Geometry moved = *geometry;
        moved.x = x;
        moved.y = y;
        module->setGeometry(moved, static_cast<std::int32_t>(key.second));
    }
    if (context.view)
        context.view->moveBox(key.first, key.second, x, y);
}

} // namespace kestro
