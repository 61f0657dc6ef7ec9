#pragma once

#include "editing/CommandBase.h"
#include "editing/PolyphonizeCommand.h"

#include <cstdint>
#include <string>

namespace kestro {

class PolyphonicVorbel;

// "Polyphonic Adapter": new voice count, note protection, stealing
// priority and retrigger of a container; undo gives the old ones back.
class EditPolyphonyCommand : public CommandBase {
public:
    EditPolyphonyCommand(EditContext& context, PolyphonicVorbel* container, const PolyphonySettings& settings);

    bool Do() override;
    bool Undo() override;

private:
    bool apply(const PolyphonySettings& to, const PolyphonySettings& from);

    std::string containerUID_;
    PolyphonySettings new_;
    PolyphonySettings old_;
};

} // namespace kestro
