#include "modules/routing/VorbelComment.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/parameters/Parameter.h"

namespace kestro {

VorbelComment::VorbelComment()
    : KitModule({.typeId = "com.kestro.Comment", .typeName = "Comment", .ports = {}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapMIDIControl | CapProcessingMode | CapRandomize}) {
    declare(CommentId, TextDecl{.name = "Comment: ", .gui = GuiTextArea});
}

void VorbelComment::getOSCMethods(std::vector<std::string>& names) {
    KitModule::getOSCMethods(names);
    names.emplace_back(kOSCMethod);
}

bool VorbelComment::getOSCMethodHelp(const std::string& method, std::string& help) {
    if (KitModule::getOSCMethodHelp(method, help))
        return true;
    if (method != kOSCMethod)
        return false;
    help = "Set the comment:\n[string]";
    return true;
}

void VorbelComment::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    const std::string method = lastAddressPart(address);
    if (method.empty() || method != kOSCMethod) {
        KitModule::handleOSCMessage(address, arguments);
        return;
    }
    if (oscText_.keep(arguments))
        postModuleCommand(kSetCommentCommand);
}

bool VorbelComment::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = KitModule::executeCommand(name, argument);
    if (name != kSetCommentCommand)
        return handled;
    oscText_.applyTo(*this, CommentId);
    return true;
}

} // namespace kestro
