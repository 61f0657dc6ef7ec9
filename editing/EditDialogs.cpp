/*
 * Translates between a group's port list and the flat array of ten counts that the properties
 * dialog edits. Reading tallies ports into slots by kind and direction; writing hands the slots to
 * setChannels in the same order, so slotOf and both setChannels calls have to agree.
 */
#include "editing/EditDialogs.h"

#include "engine/group/VorbelGroup.h"

namespace kestro {

namespace {

// Position of a kind's input count in the setChannels order; the output
// count follows it.
int slotOf(PortKind kind) {
    switch (kind) {
    case PortKind::Sample: return 0;
    case PortKind::MIDI: return 2;
    case PortKind::Discrete: return 4;
    case PortKind::Frequency: return 6;
    case PortKind::Magnitude: return 8;
    default: return -1;
    }
}

} // namespace

std::array<std::int32_t, 10> portCountsOf(VorbelGroup* group) {
    std::array<std::int32_t, 10> counts{};
    for (int direction : {DirectionInput, DirectionOutput})
        for (const ChannelInfo& port : group->getChannels(direction))
            if (const int slot = slotOf(port.kind); slot >= 0)
                ++counts[static_cast<std::size_t>(slot + direction)];
    return counts;
}

bool applyPortCounts(VorbelGroup* group, const std::array<std::int32_t, 10>& c) {
    // A negative count becomes 0 instead of wrapping to a huge unsigned value.
    auto u = [&c](std::size_t i) { return static_cast<std::uint32_t>(c[i] < 0 ? 0 : c[i]); };
#if VORBEL_HAS_DISCRETE
    return group->setChannels(u(0), u(1), u(2), u(3), u(4), u(5), u(6), u(7), u(8), u(9));
#else
    // Slots 4 and 5 are the discrete ones, so frequency still starts at 6.
    return group->setChannels(u(0), u(1), u(2), u(3), u(6), u(7), u(8), u(9));
#endif
}

GroupProperties currentGroupProperties(VorbelGroup* group) {
    GroupProperties values;
    values.name = group->getName();
    values.author = group->getAuthor();
    values.displayPath = group->getDisplayPath();
    values.versionMajor = group->getVersionMajor();
    values.versionMinor = group->getVersionMinor();
    values.counts = portCountsOf(group);
    return values;
}

} // namespace kestro
