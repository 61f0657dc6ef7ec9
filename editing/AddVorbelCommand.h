#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class Vorbel;
class VorbelGroup;

// "Add vorbel": a module made by the factory, placed but not initialised,
// joins the group. Undo captures the module with its cables, parameter
// links (both ways) and the group's exports of it, and deletes it; redo
// builds it again from that text under the same UID.
class AddVorbelCommand : public CommandBase {
public:
    AddVorbelCommand(VorbelGroup* group, std::unique_ptr<Vorbel> module, EditContext& context);
    ~AddVorbelCommand() override;

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return groupUID_; }

    const std::string& moduleUID() const { return moduleUID_; }

private:
    bool firstDo(VorbelGroup* group);
    bool redo(VorbelGroup* group);

    std::string groupUID_;
    std::string moduleUID_;
    // Until the first Do puts it into the group; deleted with the command
    // when that fails.
    std::unique_ptr<Vorbel> pending_;
    bool inLayout_ = false;
    bool initialised_ = false;
    std::string moduleText_;
    std::vector<ParameterLinkRecord> parameterLinks_;
    std::vector<ExportRecord> exports_;
};

} // namespace kestro
