#pragma once

#include "editing/EditContext.h"
#include "editing/EditorView.h"
#include "engine/module/LinkInfo.h"
#include "engine/parameters/ParameterGuiKind.h"
#include "engine/parameters/ParameterTypes.h"
#include "persistence/XMLSerializer.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class Vorbel;
class VorbelGroup;

// A parameter link by its ends' owners and ids, so that it survives the
// deletion of either end.
struct ParameterLinkRecord {
    std::string sourceUID;
    std::int32_t sourceId = 0;
    std::string targetUID;
    std::int32_t targetId = 0;
};

// A parameter a group exports from one of its modules, with its links.
struct ExportRecord {
    std::int32_t id = 0;
    std::string targetUID;
    std::int32_t targetId = 0;
    std::string name;
    ParameterGuiKind guiKind = GuiNone;
    std::vector<ParameterLinkRecord> links;
    // The group's preset records of the export, by preset index: making it
    // again would record the target's current state in every preset.
    std::vector<std::pair<std::size_t, ParameterPresetRecord>> presetRecords;
};

// The sync source a group follows, by UIDs.
struct GroupSyncRecord {
    std::string groupUID;
    std::string sourceUID;
};

// Steps the commands share: looking targets up again, capturing and
// restoring selection text, removing modules, mirroring the layout in the
// editor's view. GUI thread.
namespace edit {

constexpr float kAddWidth = 100.0f;
constexpr float kPasteWidth = 30.0f;
constexpr float kBoxHeight = 20.0f;

// The registered group of uid, or null.
VorbelGroup* findGroup(const std::string& uid);
// True when the view shows group: only then is the scene mirrored.
bool shows(EditContext& context, VorbelGroup* group);

// The selection document of one module, or of objects. False (text left
// as it was) when the writer failed: a partial text is never kept.
bool captureSingle(Vorbel* module, std::string& text);
// withKeptCables: the modules go with their cables (XMLSerializer::saveSelection).
bool captureObjects(const std::vector<SelectedObject>& objects, std::string& text, bool withKeptCables = false);

// The parameter pool registration of a module entering or leaving a group.
void registerModule(Vorbel* module);
void unregisterModule(Vorbel* module);

void addOnce(std::vector<LinkInfo>& list, const LinkInfo& link);
bool contains(const std::vector<LinkInfo>& list, const LinkInfo& link);
// The group's links with any of uids at an end, appended once each.
void collectLinksOfAll(VorbelGroup* group, const std::vector<std::string>& uids, std::vector<LinkInfo>& out);

// The group's exported parameters whose target belongs to one of uids.
void recordExports(VorbelGroup* group, const std::vector<std::string>& uids, std::vector<ExportRecord>& out);
// Saved UID -> UID given, as the layout reader renamed what it built.
using Renaming = std::map<std::string, std::string>;

// Makes them again where their targets exist among the group's children,
// with their links; renamed maps the records' UIDs to those of modules
// built again since.
void restoreExports(VorbelGroup* group, const std::vector<ExportRecord>& records, const Renaming& renamed = {});
// The records' UIDs that renamed gave, back to the saved ones: a command
// that keeps the text it captured first records the exports of what it
// built from that text in the text's UIDs.
void exportsInSavedIds(std::vector<ExportRecord>& records, const Renaming& renamed);
// Every parameter link with an end on the module.
void recordParameterLinks(Vorbel* module, std::vector<ParameterLinkRecord>& out);
void restoreParameterLinks(const std::vector<ParameterLinkRecord>& records);

// A group stops following its sync source when its last following child
// leaves; an edit that takes a module out records the sources of the group
// and the groups around it first and links those that lost theirs again.
void recordGroupSync(VorbelGroup* group, std::vector<GroupSyncRecord>& out);
void restoreGroupSync(const std::vector<GroupSyncRecord>& records);

// Removal of modules from group: their cables (appended to links), boxes,
// release, removal and deletion. exports receives the group's exported
// parameters of them first.
void removeModules(EditContext& context, VorbelGroup* group, const std::vector<std::string>& uids,
                   std::vector<LinkInfo>& links, std::vector<ExportRecord>* exports);
// Builds the modules of text in group; members and links become what was
// added, renamed (may be null) how the reader renamed them. Windows open
// at capture reopen. False when the text holds no element.
bool restoreText(EditContext& context, VorbelGroup* group, const std::string& text,
                 std::vector<std::string>& members, std::vector<LinkInfo>& links, float width,
                 Renaming* renamed = nullptr);

// Scene mirror, when the view shows group.
void makeBodies(EditContext& context, VorbelGroup* group, Vorbel* module, float width);
void removeBodies(EditContext& context, VorbelGroup* group, const std::string& uid, BoxPlace* last = nullptr);
void makeCable(EditContext& context, VorbelGroup* group, const LinkInfo& link);
void removeCable(EditContext& context, VorbelGroup* group, const LinkInfo& link);
void refresh(EditContext& context);

// Opens the windows of the modules (their "Open UI" parameter).
void reopenWindows(const std::vector<Vorbel*>& modules);
void closeWindow(Vorbel* module);
bool isPlaying(EditContext& context);

} // namespace edit
} // namespace kestro
