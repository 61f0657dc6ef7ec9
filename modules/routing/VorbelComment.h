#pragma once

#include "engine/module/KitModule.h"
#include "engine/module/OSCTextHandOver.h"

#include <string>

namespace kestro {

// A module without ports keeping a text note, its only parameter
// ("Comment: "), saved with the layout and its presets; "comment_set" sets
// it over OSC. It processes nothing.
class VorbelComment : public KitModule {
public:
    enum ParameterIds : std::int32_t { CommentId = 0 };
    static constexpr const char* kOSCMethod = "comment_set";
    static constexpr const char* kSetCommentCommand = "COMMENT_setText";

    VorbelComment();

    void process() override {}
    void processSample() override {}
    // OSC receive thread: "comment_set" hands the text to the GUI thread.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    // GUI thread: sets a text that came over OSC.
    bool executeCommand(const std::string& name, const std::string& argument) override;

private:
    OSCTextHandOver oscText_;
};

} // namespace kestro
