/*
 * Gives the selected modules one custom colour and remembers what each had before. Do records the
 * old state, then colours the module and its bodies in the view; Undo goes through that record. A
 * module without a custom colour is recorded as an empty optional, so that Undo clears the colour
 * instead of setting one.
 */
#include "editing/ChangeColourCommand.h"

#include "editing/EditSupport.h"
#include "engine/module/Vorbel.h"

namespace kestro {

ChangeColourCommand::ChangeColourCommand(EditContext& context, const std::array<std::uint8_t, 4>& colour,
                                         const EditSelection& selection)
    : CommandBase("Change vorbels colour", context), colour_(colour) {
    for (const SelectedBox& box : selection.boxes)
        modules_.push_back(box.uid);
}

std::array<float, 4> ChangeColourCommand::toFloats(const std::array<std::uint8_t, 4>& colour) {
    std::array<float, 4> out{};
    // The factor is about 1/255, which maps 0 to 255 onto 0 to 1: 128 becomes about 0.502.
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<float>(colour[i]) * 0.003921569f;
    return out;
}

bool ChangeColourCommand::Do() {
    markModified();
    const std::array<float, 4> rgba = toFloats(colour_);
    // Emptied on every Do, so a redo records the colours the modules have at that moment.
    before_.clear();
    for (const std::string& uid : modules_)
        if (Vorbel* module = findVorbelByUID(uid)) {
            // A module with two selected boxes is listed twice: its second
            // turn finds the new colour.
            if (!before_.count(uid)) {
                // The four values are copied out before setCustomColour below replaces the
                // module's colour.
                const float* c = module->getCustomColour();
                before_[uid] = module->hasCustomBodyColour()
                                   ? std::optional<std::array<float, 4>>({c[0], c[1], c[2], c[3]})
                                   : std::nullopt;
            }
            module->setCustomColour(rgba.data());
            if (context.view)
                context.view->colourBodies(uid, rgba.data());
        }
    edit::refresh(context);
    return true;
}

bool ChangeColourCommand::Undo() {
    restoreModified();
    for (const auto& [uid, colour] : before_) {
        // A module that cannot be found is skipped and the others still get their colours back.
        Vorbel* module = findVorbelByUID(uid);
        if (!module)
            continue;
        if (colour) {
            module->setCustomColour(colour->data());
            if (context.view)
                context.view->colourBodies(uid, colour->data());
        } else {
            module->clearCustomColour();
            if (context.view)
                context.view->resetBodyColour(uid);
        }
    }
    edit::refresh(context);
    return true;
}

} // namespace kestro
