#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSupport.h"
#include "editing/ReplaceHandOver.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class Vorbel;
class VorbelGroup;

// "Replace Vorbel": a module leaves its group and another takes its place,
// position and cables (ports matched by kind and index within the kind).
// The incoming module is a fresh one of a type (replace, re-initialise) or
// the first object of a selection text (replace with paste). A user-made
// group re-initialised by its own type re-initialises each child instead.
//
// The module that leaves is kept in the instance's replacedVorbels, whole:
// undo puts it back with its state, name, UID and cables, and keeps the
// replacement there for the redo, so both keep their UIDs; a replacement
// from a paste waits as its text instead and holds no UID meanwhile. When the
// incoming module cannot be made or initialised, the outgoing one goes
// back in place and Do fails. A MIDI CC source hands on its CC types and
// parameter links, a MIDI device its feedback (ReplaceHandOver), both ways.
class ReplaceVorbelCommand : public CommandBase {
public:
    ReplaceVorbelCommand(VorbelGroup* group, Vorbel* module, const std::string& newTypeId, EditContext& context);
    // The paste form.
    ReplaceVorbelCommand(VorbelGroup* group, Vorbel* module, EditContext& context, const std::string& selectionText);
    ~ReplaceVorbelCommand() override;

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return groupUID_; }

    const std::string& replacementUID() const { return replacementUID_; }

private:
    // The module's state while it is out of the layout.
    struct Detached {
        std::vector<LinkInfo> cables;
        std::vector<ParameterLinkRecord> parameterLinks;
        std::vector<ExportRecord> exports;
        ReplaceHandOver::FeedbackRecord feedback;
        // The source it follows: deleted meanwhile, it drops its followers
        // and may come back under its UID.
        std::string syncSourceUID;
        // Likewise for each module inside it that follows one, the groups
        // its containers run included (only compared, never reached
        // through, once the module is back).
        std::vector<std::pair<const Vorbel*, std::string>> innerSyncSources;
    };

    bool reinitialiseGroup(VorbelGroup* group);
    Vorbel* makeIncoming(VorbelGroup* group);
    // Out of group into replacedVorbels; its cables, links and exports
    // recorded in state.
    Vorbel* detach(VorbelGroup* group, const std::string& uid, Detached& state);
    // Back from replacedVorbels into group, without its cables.
    Vorbel* attach(VorbelGroup* group, const std::string& uid, const Detached& state);
    // The cables of module onto the other module, made in group.
    void relink(VorbelGroup* group, const std::vector<LinkInfo>& cables, Vorbel* from, Vorbel* to);
    void linkAll(VorbelGroup* group, const std::vector<LinkInfo>& cables);
    bool putBack(VorbelGroup* group, const ReplaceHandOver& handOver);
    void report(const std::string& typeId, const std::string& what);

    std::string replacedUID_;
    std::string replacementUID_ = "doesntexist";
    std::string replacedTypeId_;
    std::string newTypeId_;
    std::string groupUID_;
    std::string pastedSelection_;
    bool fromPaste_ = false;
    bool replacementKept_ = false;  // undone: the replacement waits in replacedVorbels
    bool exportsOnRedo_ = false;    // undone, a pasted one waits as pastedSelection_
    bool done_ = false;             // the replaced module waits in replacedVorbels
    bool groupReinit_ = false;      // a user group re-made child by child (none for an empty one)
    Detached outgoing_;
    Detached incoming_;
    std::vector<std::unique_ptr<ReplaceVorbelCommand>> subCommands_;
};

} // namespace kestro
