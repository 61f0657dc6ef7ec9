#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestro {

class VorbelGroup;

// The values of the group properties dialog. counts: inputs and outputs of
// each kind in setChannels order (sample in, sample out, MIDI in, MIDI
// out, discrete in, discrete out, frequency in, frequency out, magnitude
// in, magnitude out).
struct GroupProperties {
    std::string name;
    std::string author;
    std::string displayPath;
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 0;
    std::array<std::int32_t, 10> counts{};
};

// The modal dialogs a command shows itself: the patchbay shows the real
// ones, the headless editor answers from a script.
//
// GUI thread only.
class EditDialogs {
public:
    virtual ~EditDialogs() = default;

    // The group properties dialog for group; values holds the dialog's
    // proposal (the group's current values) and receives the answer. False
    // when cancelled.
    virtual bool editGroupProperties(VorbelGroup* group, GroupProperties& values) = 0;
};

// The group's current values, as the dialog proposes them.
GroupProperties currentGroupProperties(VorbelGroup* group);
// The group's inputs and outputs per kind, in setChannels order.
std::array<std::int32_t, 10> portCountsOf(VorbelGroup* group);
// setChannels with the ten counts (the discrete ones are ignored by a
// build without that kind). False when the group refused.
bool applyPortCounts(VorbelGroup* group, const std::array<std::int32_t, 10>& counts);

} // namespace kestro
