#pragma once

#include "editing/CommandBase.h"
#include "editing/EditDialogs.h"
#include "engine/module/ChannelInfo.h"
#include "engine/module/LinkInfo.h"

#include <map>
#include <string>
#include <vector>

namespace kestro {

class Vorbel;
class VorbelGroup;

// "Edit group properties": name, author, display path, version and port
// counts of a group from the dialog (shown by the first Do). Cables whose
// port still exists, inside and outside the group, follow their port;
// ports that remain keep their names. The top group changes only its
// texts and version.
class EditGroupCommand : public CommandBase {
public:
    EditGroupCommand(VorbelGroup* group, EditContext& context);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return groupUID_; }

private:
    // Unlinks unlinkInner/unlinkOuter, sets counts, names the ports after
    // names, then links inner and outer cables mapped from the old lists.
    void changePorts(VorbelGroup* group, VorbelGroup* parent, const std::array<std::int32_t, 10>& counts,
                     const std::vector<ChannelInfo>& namesIn, const std::vector<ChannelInfo>& namesOut);
    // Off and on again around the relinking; on again, each module is as
    // active as before the pause. A MIDI device made inactive waits for its
    // port to return, to be replaced then; one paused here has its port, so
    // on again it waits no more than before the pause.
    void setActive(VorbelGroup* group, bool active);

    std::string groupUID_;
    GroupProperties old_;
    GroupProperties new_;
    std::vector<LinkInfo> outerCables_;
    std::vector<LinkInfo> innerCables_;
    std::vector<LinkInfo> keptOuter_;
    std::vector<LinkInfo> keptInner_;
    std::vector<ChannelInfo> oldInputs_;
    std::vector<ChannelInfo> oldOutputs_;
    // The devices' waiting lists before the pause.
    std::map<std::string, std::string> waitingInputs_;
    std::map<std::string, std::string> waitingOutputs_;
    bool waitingKnown_ = false;
    // The modules inside that were off before the pause (a failed start, a
    // placeholder, a device whose port went): on again, they stay off.
    std::vector<Vorbel*> wereInactive_;
    bool dialogDone_ = false;
    bool topLevel_ = false;
};

} // namespace kestro
