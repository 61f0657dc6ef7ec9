#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSelection.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// "Reset vorbels colour": the selected modules' boxes go back to the
// skin's colours; undo gives the cleared custom colours back.
class ResetColourCommand : public CommandBase {
public:
    ResetColourCommand(const EditSelection& selection, EditContext& context);

    bool Do() override;
    bool Undo() override;

private:
    std::vector<std::string> modules_;
    // The first colour recorded for a module wins.
    std::map<std::string, std::array<float, 4>> cleared_;
};

} // namespace kestro
