#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSelection.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// "Change vorbels colour": the selected modules' boxes take a custom
// colour. Undo gives each module the colour it had before, its own custom
// colour or none. Both mark the layout modified like every other edit, so
// that the colour is not lost on closing.
class ChangeColourCommand : public CommandBase {
public:
    // red, green, blue, alpha: 0..255 each.
    ChangeColourCommand(EditContext& context, const std::array<std::uint8_t, 4>& colour,
                        const EditSelection& selection);

    bool Do() override;
    bool Undo() override;

    // Each channel divided by 255.
    static std::array<float, 4> toFloats(const std::array<std::uint8_t, 4>& colour);

private:
    std::vector<std::string> modules_;
    std::array<std::uint8_t, 4> colour_;
    // Set by each Do: the custom colour each module had, none for the skin's.
    std::map<std::string, std::optional<std::array<float, 4>>> before_;
};

} // namespace kestro
