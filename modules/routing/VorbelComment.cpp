/*
 * Holds a text note and lets OSC change it without touching the parameter on the receive thread:
 * handleOSCMethod keeps the text in oscText_ and posts a command, and executeCommand later applies
 * the kept text to the parameter.
 */
#include "modules/routing/VorbelComment.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/parameters/Parameter.h"

namespace kestro {

namespace {
namespace comment_module {

constexpr OSCHandledMethod kHandled[] = {
    {.name = VorbelComment::kOSCMethod, .help = "Set the comment:\n[string]"},
};

} // namespace comment_module
} // namespace

VorbelComment::VorbelComment()
    : KitModule({.typeId = "com.kestro.Comment", .typeName = "Comment", .ports = {}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapMIDIControl | CapProcessingMode | CapRandomize,
                 .handledOSCMethods = comment_module::kHandled}) {
    declare(CommentId, TextDecl{.name = "Comment: ", .gui = GuiTextArea});
}

// The one handled method, "comment_set".
void VorbelComment::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    // The command carries no text itself; it is posted only if keep() accepted the arguments.
    if (oscText_.keep(arguments))
        postModuleCommand(kSetCommentCommand);
}

bool VorbelComment::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees every command first; its result counts only for other names.
    const bool handled = KitModule::executeCommand(name, argument);
    if (name != kSetCommentCommand)
        return handled;
    oscText_.applyTo(*this, CommentId);
    return true;
}

} // namespace kestro
