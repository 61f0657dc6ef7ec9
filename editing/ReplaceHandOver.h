#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class Parameter;
class Vorbel;

// What a module that leaves its place hands to the module that takes it,
// besides its cables: as a MIDI CC source its CC types and the links of its
// parameters (shifted to the incoming source's controller ids), as a MIDI
// device its feedback (between devices of one direction only). Taken just
// before the outgoing module leaves its group (leaving ends its feedback)
// and handed on once the incoming one is in place; never kept.
class ReplaceHandOver {
public:
    // A MIDI device's own feedback while it is out of the layout (leaving
    // ends it), by the peers' UIDs, given back when it returns.
    struct FeedbackRecord {
        std::int32_t direction = -1;
        std::vector<std::string> peers;

        static FeedbackRecord of(Vorbel* module);
        void restore(Vorbel* module) const;
    };

    // undoSide: the module put back on undo; only a CC source counts then,
    // while on the replacement side a placeholder of a missing MIDI input
    // counts too (with base id 0 and its stored "CCTypes").
    static ReplaceHandOver take(Vorbel* outgoing, bool undoSide);
    void handTo(Vorbel* incoming, bool undoSide) const;

private:
    bool ccSource_ = false;
    std::int32_t ccBaseId_ = 0;
    bool hasCCTypes_ = false;
    std::string ccTypes_;
    std::vector<std::pair<std::int32_t, Parameter*>> links_;  // own parameter id, target
    std::int32_t feedbackDirection_ = -1;                     // 0 input, 1 output device
    std::vector<Vorbel*> feedbackPeers_;

    static void connect(Vorbel* device, Vorbel* peer, std::int32_t direction);
};

} // namespace kestro
