#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSelection.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kestro {

// "Align Selection": lines the selected boxes up on an edge or centre
// line, or spaces them at a fixed gap. Every box's place is recorded when
// the command is made; undo puts each back there.
class AlignCommand : public CommandBase {
public:
    enum Mode : std::int32_t {
        CenterHorizontally = 0,
        Top = 1,
        Bottom = 2,
        CenterVertically = 3,
        Left = 4,
        Right = 5,
        DistributeHorizontally = 6,
        DistributeVertically = 7
    };
    struct Place {
        float x, y, w, h;
    };
    using Key = std::pair<std::string, std::uint32_t>;  // module UID, box index

    // x and y from the module's geometry of the box, w and h as the view
    // draws the box (the geometry's when the view has no such box).
    AlignCommand(const EditSelection& selection, EditContext& context, Mode mode);

    bool Do() override;
    bool Undo() override;

    // The box places a mode gives for the recorded boxes.
    static std::map<Key, Place> arrange(const std::map<Key, Place>& boxes, Mode mode);

private:
    void moveBox(const Key& key, float x, float y);

    Mode mode_;
    std::map<Key, Place> boxes_;
};

} // namespace kestro
