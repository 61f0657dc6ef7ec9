// What the canvas's popup menus and the main window's module commands do
// with the selection.

#include "gui/patchbay/PatchbayCanvas.h"

#include "editing/AlignCommand.h"
#include "editing/ChangeColourCommand.h"
#include "editing/ChangeGroupCommand.h"
#include "editing/Clipboard.h"
#include "editing/CommandHistory.h"
#include "editing/CutSelectionCommand.h"
#include "editing/DSPAdaptCommandBase.h"
#include "editing/EditGroupCommand.h"
#include "editing/EditPolyphonyCommand.h"
#include "editing/EditSelection.h"
#include "editing/GroupSelectionCommand.h"
#include "editing/PasteSelectionCommand.h"
#include "editing/PolyphonizeCommand.h"
#include "editing/ReplaceVorbelCommand.h"
#include "editing/ResetColourCommand.h"
#include "editing/UnPolyphonizeCommand.h"
#include "engine/device/DeviceManager.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"
#include "gui/dialogs/LearnDialog.h"
#include "gui/dialogs/LearnSourceChoice.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/mainwindow/GroupSaving.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/PolyphonyConfigDialog.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/params/ParameterPoolGUI.h"
#include "gui/params/VirtualParametersDialog.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Scene.h"
#include "gui/windows/MonitorGUI.h"
#include "gui/windows/VorbelGUI.h"
#include "modules/midiconv/MIDIParamsSource.h"
#include "persistence/MIDIFeedbackDevice.h"
#include "plugin/app/services/OSCClient.h"
#include "plugin/app/services/Skin.h"
#include "platform/log/TraceLog.h"

#include <wx/colordlg.h>

#include <algorithm>
#include <set>

namespace kestro {

namespace patchbay_canvas_commands {

// Turns numeric menu ids into actions on the boxes selected in the patchbay scene. Ids enter
// through moduleCommand or menuCommand, which picks a handler by id range; the handler gathers the
// selected bodies afresh and acts on their modules. Structural edits, alignment and colour are
// wrapped in command objects and submitted to the scene's CommandHistory, while renaming,
// processing modes, sync, MIDI feedback and OSC routing change the modules directly. Several
// handlers use the history and the shown group without testing them, relying on the check at the
// top of menuCommand. The id-to-object maps and catalogues read here must match the menu that
// produced the id.
std::string trText(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

// Counts one module's channels of a given kind; callers pass direction 0 for inputs and 1 for
// outputs.
std::size_t portsOfKind(Vorbel* module, int direction, PortKind kind) {
    std::size_t n = 0;
    for (const ChannelInfo& channel : module->getChannels(direction))
        if (channel.kind == kind)
            ++n;
    return n;
}

// A null group counts as not read-only, so callers that need a real group must test the pointer as
// well.
bool readOnly(VorbelGroup* group) { return group && group->isReadOnly(); }

} // namespace patchbay_canvas_commands

using namespace patchbay_canvas_commands;

// The scene's selection can hold objects other than boxes, and the cast drops those. An empty
// result therefore does not prove that nothing is selected, which is why onSelectedGroupProperties
// asks the scene for its selected count instead. The pointers are borrowed from the scene, so
// fetch them again after anything that may rebuild it.
std::vector<Body*> PatchbayCanvas::selectedBodies() {
    std::vector<GLObject*> chosen;
    GLObject::collectSelected(&scene(), chosen);
    std::vector<Body*> bodies;
    for (GLObject* object : chosen)
        if (auto* body = dynamic_cast<Body*>(object))
            bodies.push_back(body);
    return bodies;
}

// Takes ownership of the command. If the scene has no history, the command is destroyed here
// without being submitted.
void PatchbayCanvas::submitCommand(std::unique_ptr<CommandBase> command) {
    if (CommandHistory* commands = scene().history())
        commands->submit(std::move(command));
}

// Returns whether the id belongs to the canvas, not whether anything was done: an id in range
// gives true even if menuCommand or its handler then declines to act.
bool PatchbayCanvas::moduleCommand(int id) {
    switch (id) {
    // These two ids are matched by number ahead of the range test and go straight to their
    // handlers, so they skip menuCommand's entry check and its final repaint.
    case 1062: onSelectedGroupProperties(); return true;
    case 1063: onGroupParameters(); return true;
    default: break;
    }
    // The id enum has to keep kNewFirst as its lowest and kLocateTarget as its highest value; an
    // id added outside those bounds would be refused here.
    if (id < kNewFirst || id > kLocateTarget)
        return false;
    menuCommand(id);
    return true;
}

void PatchbayCanvas::menuCommand(int id) {
    // The handlers below dereference the history and in places the shown group with no test of
    // their own, so this check has to stay ahead of the dispatch.
    if (!scene().history() || !shownGroup())
        return;
    // The tests run in order and the first match wins, so id ranges must not overlap. The ranges
    // also depend on the order of the enum: kRename to kMonitor, for instance, must enclose just
    // the ids that onEditCommand switches on.
    if (id >= kNewFirst && id <= kNewLast)
        onNewMenu(id);
    else if ((id >= kReplaceFirst && id <= kReplaceLast) || id == kReInit)
        onReplace(id);
    else if (id == kReplaceWithPaste)
        onReplaceWithPaste();
    else if (id >= kRename && id <= kMonitor)
        onEditCommand(id);
    else if (id >= kAlignFirst && id <= kAlignLast)
        onAlign(id);
    else if (id == kGroupSelection)
        groupSelection();
    else if (id == kPolyphonic)
        onPolyphonize();
    else if (id == kDSPOneSample || (id >= kFactorFirst && id <= kFactorLast))
        onDSPAdapter(id);
    else if (id == kChangeColour || id == kResetColour)
        onColour(id);
    else if (id >= kUseFades && id <= kModeBypass)
        onProcessingMode(id);
    else if ((id >= kSyncFirst && id <= kSyncLast) || id == kUnSync)
        onSyncTo(id);
    else if (id >= kOSCFirst && id <= kOSCLast)
        onOSCServer(id);
    else if (id >= kFeedbackFirst && id <= kFeedbackLast)
        onMIDIFeedback(id);
    else if (id >= kLearnFirst && id <= kLearnLast)
        onControlFromMIDI(id);
    else if (id == kSaveCurrentGroup)
        onSaveGroup(shownGroup());
    else if (id == kSaveSelectedGroup) {
        // Only the first selected box is considered; if it is not a group, nothing is saved, even
        // if a later one is.
        const std::vector<Body*> bodies = selectedBodies();
        if (!bodies.empty())
            if (auto* group = dynamic_cast<VorbelGroup*>(bodies.front()->module))
                onSaveGroup(group);
    } else if (id == kSelectedProperties)
        onSelectedGroupProperties();
    else if (id == kCurrentProperties)
        onCurrentGroupProperties();
    else if (id == kSelectAll)
        onSelectAll();
    else if (id == kExpand)
        onExpand();
    else if (id == kParentGroup)
        onParentGroup();
    else if (id == kGroupParameters)
        onGroupParameters();
    else if (id == kHideAll)
        hideAllWindows(shownGroup());
    else if (id == kLocateSource || id == kLocateTarget)
        onLocate(id);
    // Reached whichever branch ran, including when a handler returned early, so handlers need not
    // ask for a repaint themselves.
    needsRedraw = true;
    requestPaint();
}

// --- new and replace -------------------------------------------------------------------------

void PatchbayCanvas::onNewMenu(int id) {
    // An id the catalogue does not know gives an empty type id, and no module is added.
    const std::string typeId = newCatalogue_.typeIdOf(id);
    if (typeId.empty())
        return;
    addModule(typeId, 0, 0);
    updateEditItems();
}

// Replaces each selected module with the chosen type, or with a new one of its own type for
// kReInit.
void PatchbayCanvas::onReplace(int id) {
    // Modules are collected once each, before the selection is cleared, since selectedBodies would
    // return nothing afterwards. The duplicate test keeps one module from being replaced twice,
    // when the second command would refer to a module already swapped out.
    std::vector<Vorbel*> modules;
    for (Body* body : selectedBodies())
        if (std::find(modules.begin(), modules.end(), body->module) == modules.end())
            modules.push_back(body->module);
    scene().unselectAll();
    CommandHistory* commands = scene().history();
    for (Vorbel* module : modules) {
        std::string typeId;
        if (id == kReInit) {
            typeId = module->getTypeId();
            TraceLog::info("OnReplace " + module->getName() + " with self - renew - ");
        } else {
            // The type depends only on the menu id, not on the module, so a failed lookup would
            // fail for the remaining modules too; hence the break rather than a continue.
            typeId = replaceCatalogue_.typeIdOf(itemId(id));
            if (typeId.empty()) {
                TraceLog::error("OnReplace cannot find vorbelId !?!?: " + std::to_string(id - kReplaceFirst));
                break;
            }
            TraceLog::info("OnReplace " + module->getName() + " with " + typeId);
        }
        // One undo step per module.
        commands->submit(std::make_unique<ReplaceVorbelCommand>(shownGroup(), module, typeId, commands->context()));
    }
    updateEditItems();
}

// Replaces a single selected module with what the clipboard text describes. With no selection or
// several boxes it does nothing.
void PatchbayCanvas::onReplaceWithPaste() {
    const std::vector<Body*> bodies = selectedBodies();
    CommandHistory* commands = scene().history();
    if (bodies.size() != 1 || !commands->context().clipboard)
        return;
    // The text is read before the selection is cleared, so an unreadable or empty clipboard leaves
    // the selection as it was. The command receives this copy of the text.
    std::string text;
    if (!commands->context().clipboard->getText(text) || text.empty())
        return;
    scene().unselectAll();
    commands->submit(
        std::make_unique<ReplaceVorbelCommand>(shownGroup(), bodies.front()->module, commands->context(), text));
    updateEditItems();
}

// --- edit commands ---------------------------------------------------------------------------

void PatchbayCanvas::onEditCommand(int id) {
    // Cases that break go on to refresh the edit items at the end; rename and monitor return
    // directly and skip that.
    CommandHistory* commands = scene().history();
    EditSelection selection;
    collectSelection(selection);
    const std::vector<Body*> bodies = selectedBodies();
    switch (id) {
    case kRename: {
        if (bodies.empty())
            return;
        // The dialog starts from the first selected module's name, and the accepted name is then
        // given to every selected module. The change is made on the modules directly, so it adds
        // no step to the history.
        std::string name = bodies.front()->module->getName();
        bool accepted = false;
        // When the askName hook is set it stands in for the modal dialog; it edits the name in
        // place and returns whether to go on.
        if (mainWindowDialogs().askName) {
            accepted = mainWindowDialogs().askName(this, name);
        } else {
            RenameDialog dialog(this, wxString::FromUTF8(name.c_str()));
            accepted = dialog.ShowModal() == wxID_OK;
            if (accepted)
                name = std::string(dialog.value.utf8_str());
        }
        if (!accepted)
            return;
        for (Body* body : bodies)
            body->module->setName(name);
        return;
    }
    case kDelete:
        commands->submit(
            std::make_unique<CutSelectionCommand>(shownGroup(), selection, commands->context(), CutSelectionCommand::Delete));
        break;
    case kCut:
    case kCopy:
        commands->submit(std::make_unique<CutSelectionCommand>(
            shownGroup(), selection, commands->context(),
            id == kCut ? CutSelectionCommand::Cut : CutSelectionCommand::Copy));
        // A cut restarts the counter at 0 and a copy at 1, and each paste then adds one. After a
        // cut the first paste leaves it at 1; after a copy the first paste leaves it at 2.
        setPasteCounter(id == kCut ? 0 : 1);
        break;
    case kPaste: {
        // The click point must be stored before clickPoint reads it, or the paste would use the
        // place of an earlier click.
        storeClickPoint();
        float x = 0.0f, y = 0.0f;
        clickPoint(x, y);
        commands->submit(std::make_unique<PasteSelectionCommand>(shownGroup(), commands->context(), x, y));
        setPasteCounter(pasteCounter() + 1);
        break;
    }
    case kMonitor: {
        // Monitoring needs an instance that the device manager reports as playing; otherwise no
        // window opens and no message is shown.
        if (bodies.empty() || !instance() || !DeviceManager::instance().isPlaying(instance(), true))
            return;
        // The first window is centred and tells its place; the next cascade.
        int x = -1, y = -1;
        // Only remembered inside the loop, so that several modules without ports lead to one
        // message after the other monitors have opened.
        bool portless = false;
        for (Body* body : bodies) {
            Vorbel* module = body->module;
            const auto count = [module](int direction, PortKind kind) {
                return static_cast<std::uint32_t>(portsOfKind(module, direction, kind));
            };
            const std::uint32_t audioIn = count(0, PortKind::Sample), audioOut = count(1, PortKind::Sample);
            const std::uint32_t midiIn = count(0, PortKind::MIDI), midiOut = count(1, PortKind::MIDI);
            if (audioIn + audioOut + midiIn + midiOut == 0) {
                portless = true;
                continue;
            }
            // A module that is already monitored is passed over, so choosing the command again
            // does not open a second window for it.
            if (module->isMonitoring())
                continue;
            auto* monitor = new MonitorGUI(this, module, audioIn, audioOut, midiIn, midiOut, x, y);
            x += 25;
            y += 25;
            monitor->Show();
        }
        if (portless)
            showMessage(trText("Monitor") + "\n" + trText("At least one module doesn't have audio or MIDI connectors"),
                        kMessageError);
        return;
    }
    default:
        return;
    }
    updateEditItems();
}

void PatchbayCanvas::onAlign(int id) {
    // Translates menu order into AlignCommand's own numbering: kAlignFirst gives mode 4,
    // kAlignFirst + 2 gives mode 1 and kAlignFirst + 4 gives mode 0. The table has eight entries,
    // so the id range may span no more than eight ids, and reordering the menu means reordering
    // this table.
    static constexpr AlignCommand::Mode kModes[] = {
        static_cast<AlignCommand::Mode>(4), static_cast<AlignCommand::Mode>(5), static_cast<AlignCommand::Mode>(1),
        static_cast<AlignCommand::Mode>(2), static_cast<AlignCommand::Mode>(0), static_cast<AlignCommand::Mode>(3),
        static_cast<AlignCommand::Mode>(6), static_cast<AlignCommand::Mode>(7)};
    const AlignCommand::Mode mode =
        id >= kAlignFirst && id <= kAlignLast ? kModes[id - kAlignFirst] : static_cast<AlignCommand::Mode>(4);
    EditSelection selection;
    collectSelection(selection);
    CommandHistory* commands = scene().history();
    commands->submit(std::make_unique<AlignCommand>(selection, commands->context(), mode));
}

void PatchbayCanvas::onSelectAll() {
    // Marks the scene's direct children whatever their type, not just the boxes.
    for (GLObject* child : scene().children)
        child->setSelected(true);
    needsRedraw = true;
    requestPaint();
    updateEditItems();
}

void PatchbayCanvas::onLocate(int id) {
    const std::vector<Body*> bodies = selectedBodies();
    VorbelMainWindow* window = mainWindow();
    // The parameters window can show only one module's place, so the selection must be exactly one
    // box, and the window must already exist.
    if (bodies.size() != 1 || !window || !window->parametersWindow())
        return;
    window->parametersWindow()->locate(bodies.front()->module->getUID(), id == kLocateTarget);
}

// --- structure -------------------------------------------------------------------------------

void PatchbayCanvas::groupSelection() {
    // As with paste, storing the click point first makes the new group's position come from the
    // current click.
    storeClickPoint();
    float x = 0.0f, y = 0.0f;
    clickPoint(x, y);
    EditSelection selection;
    collectSelection(selection);
    CommandHistory* commands = scene().history();
    commands->submit(std::make_unique<GroupSelectionCommand>(shownGroup(), selection, x, y, commands->context()));
    updateEditItems();
}

// Handles three cases through one dialog: wrapping a plain group, editing an existing polyphonic
// container and unwrapping one. The settings are entered once and applied to all eligible modules.
void PatchbayCanvas::onPolyphonize() {
    std::vector<Vorbel*> eligible;
    for (Body* body : selectedBodies()) {
        Vorbel* module = body->module;
        const bool poly = dynamic_cast<PolyphonicVorbel*>(module) != nullptr;
        // A plain group qualifies only with exactly one MIDI input and at least two audio outputs.
        // A group with one MIDI input and a single audio output is left out without a message.
        const bool group = dynamic_cast<VorbelGroup*>(module) && portsOfKind(module, 0, PortKind::MIDI) == 1 &&
                           portsOfKind(module, 1, PortKind::Sample) >= 2;
        if ((poly || group) && std::find(eligible.begin(), eligible.end(), module) == eligible.end())
            eligible.push_back(module);
    }
    if (eligible.empty())
        return;
    PolyphonySettings settings;
    int result = wxID_CANCEL;
    {
        // The dialog is built from the first eligible module alone. The inner scope destroys it
        // before any command runs, so it does not outlive a module that a command replaces.
        PolyphonyConfigDialog dialog(this, eligible.front());
        result = dialog.ShowModal();
        settings.voices = dialog.voices();
        settings.noteProtection = dialog.noteProtection();
        settings.stealingPriority = dialog.stealingPriority();
        settings.retrigger = dialog.retrigger();
    }
    CommandHistory* commands = scene().history();
    for (Vorbel* module : eligible) {
        auto* container = dynamic_cast<PolyphonicVorbel*>(module);
        // Cancel matches none of these branches. Unwrapping touches containers only, so plain
        // groups in the same selection stay as they are.
        if (result == PolyphonyConfigDialog::kUnPolyphonize && container)
            commands->submit(std::make_unique<UnPolyphonizeCommand>(commands->context(), shownGroup(), container));
        else if (result == wxID_OK && container)
            commands->submit(std::make_unique<EditPolyphonyCommand>(commands->context(), container, settings));
        else if (result == wxID_OK)
            commands->submit(std::make_unique<PolyphonizeCommand>(commands->context(), shownGroup(),
                                                                  static_cast<VorbelGroup*>(module), settings));
    }
}

void PatchbayCanvas::onDSPAdapter(int id) {
    // Indexed by the id's distance from kFactorFirst, so the order must follow the menu:
    // kFactorFirst is 0.0625, kFactorFirst + 3 is 0.5 and kFactorFirst + 4 is 2. kDSPOneSample has
    // no entry and must be dealt with before any lookup.
    static constexpr double kFactors[] = {0.0625, 0.125, 0.25, 0.5, 2, 4, 8, 16};
    CommandHistory* commands = scene().history();
    for (Body* body : selectedBodies()) {
        Vorbel* module = body->module;
        if (auto* group = dynamic_cast<VorbelGroup*>(module)) {
            // Running at one sample needs capability 128 from the group's children. All children
            // lacking it are gathered into one message, and a single one is enough to leave the
            // group unadapted. Other selected modules are still handled.
            if (id == kDSPOneSample) {
                std::string message = trText("These vorbels cannot run at 1 sample. Please remove them from the group.") +
                                      "\n\n";
                bool listed = false;
                std::vector<std::string> ids;
                group->getChildIds(ids);
                for (const std::string& uid : ids)
                    if (Vorbel* child = group->findChild(uid); child && !child->hasCapabilities(128)) {
                        message += child->getName() + "\n";
                        listed = true;
                    }
                if (listed)
                    showMessage(message, kMessageError);
                else
                    commands->submit(std::make_unique<DSPAdaptCommand>(shownGroup(), group, commands->context(), 0, 1.0));
                continue;
            }
            // Looks at both directions, inputs then outputs; one port that is neither audio nor
            // MIDI rules out a rate adapter for this group.
            bool other = false;
            for (int direction = 0; direction < 2; ++direction)
                for (const ChannelInfo& channel : group->getChannels(direction))
                    other = other || (channel.kind != PortKind::Sample && channel.kind != PortKind::MIDI);
            if (other)
                showMessage(trText("DSP Adapter only supports audio and MIDI inputs and outputs"), kMessageError);
            else
                commands->submit(std::make_unique<DSPAdaptCommand>(shownGroup(), group, commands->context(), 1,
                                                                   kFactors[id - kFactorFirst]));
        } else if (auto* adapter = dynamic_cast<DSPAdapter*>(module)) {
            // On an existing adapter the one-sample entry acts as a switch: it unwraps an adapter
            // that is not in rate mode and ignores one that is.
            if (id == kDSPOneSample) {
                if (!adapter->isRateMode())
                    commands->submit(std::make_unique<DSPUnAdaptCommand>(shownGroup(), adapter, commands->context(), 0,
                                                                         adapter->getSampleRateMultiplier()));
                continue;
            }
            if (!adapter->isRateMode())
                continue;
            // Picking a different factor changes the adapter in place, without a history step;
            // picking the current one removes the adapter. At 2, choosing 4 sets 4, and choosing 4
            // again unwraps the group. Exact comparison works because the factors are powers of
            // two, which floating point holds exactly.
            const double factor = kFactors[id - kFactorFirst];
            if (factor != adapter->getSampleRateMultiplier())
                adapter->setSampleRateMultiplier(factor);
            else
                commands->submit(std::make_unique<DSPUnAdaptCommand>(shownGroup(), adapter, commands->context(), 1,
                                                                     adapter->getSampleRateMultiplier()));
        }
    }
}

void PatchbayCanvas::onColour(int id) {
    EditSelection selection;
    collectSelection(selection);
    // With no boxes selected there is nothing to colour, so no dialog appears and no empty command
    // enters the history.
    if (selection.boxes.empty())
        return;
    CommandHistory* commands = scene().history();
    if (id == kResetColour) {
        commands->submit(std::make_unique<ResetColourCommand>(selection, commands->context()));
        return;
    }
    unsigned char rgba[4] = {0, 0, 0, 255};
    bool found = false;
    // The dialog opens on the custom colour of the first selected box that has one, even if boxes
    // before it have none. If none has, the skin's body top colour is used.
    for (Body* body : selectedBodies())
        if (body->module->hasCustomBodyColour()) {
            const float* c = body->module->getCustomColour();
            // Scales 0 to 1 up to 0 to 255 and drops the fraction, so 0.5 becomes 127 and 1.0
            // becomes 255.
            for (int i = 0; i < 4; ++i)
                rgba[i] = static_cast<unsigned char>(static_cast<int>(c[i] * 255.0f) & 0xff);
            found = true;
            break;
        }
    if (!found) {
        const SkinColour top = Skin::instance().bodyTopColour;
        const float c[4] = {top.r, top.g, top.b, top.a};
        for (int i = 0; i < 4; ++i)
            rgba[i] = static_cast<unsigned char>(static_cast<int>(c[i] * 255.0f) & 0xff);
    }
    // The chooseColour hook, when set, replaces the dialog and writes its choice into rgba, which
    // starts with the colour found above.
    if (mainWindowDialogs().chooseColour) {
        mainWindowDialogs().chooseColour(this, rgba);
    } else {
        wxColourData data;
        data.SetColour(wxColour(rgba[0], rgba[1], rgba[2], rgba[3]));
        wxColourDialog dialog(this, &data);
        dialog.ShowModal();
        // Closing the dialog keeps the colour it shows.
        const wxColour chosen = dialog.GetColourData().GetColour();
        rgba[0] = chosen.Red();
        rgba[1] = chosen.Green();
        rgba[2] = chosen.Blue();
        rgba[3] = chosen.Alpha();
    }
    commands->submit(std::make_unique<ChangeColourCommand>(commands->context(),
                                                           std::array<std::uint8_t, 4>{rgba[0], rgba[1], rgba[2], rgba[3]},
                                                           selection));
}

// --- the rebuilt submenus ----------------------------------------------------------------------

void PatchbayCanvas::onProcessingMode(int id) {
    for (Body* body : selectedBodies()) {
        Vorbel* module = body->module;
        // Modules without capability 8 are skipped one by one, so a mixed selection still changes
        // those that have it.
        if (!module->hasCapabilities(8))
            continue;
        if (id != kUseFades) {
            // The mode is the id's offset from kModeProcessing, which is itself mode 0, so the
            // mode ids must stay consecutive and in the order the module numbers its modes.
            module->setProcessingMode(id - kModeProcessing, true);
            continue;
        }
        // Each module flips its own setting, so in a mixed selection some turn fades on and others
        // off. The update is fired separately after the value is set.
        if (Parameter* fades = module->getParameter(ParamUseFades)) {
            module->setParameter(fades, !module->usesFades());
            module->fireParameterUpdate(fades, true);
        }
    }
}

// Tells whether following the module with this uid would close a loop back to the given module. If
// A follows B and B follows C, syncing C to A walks A, B, C and gives true; syncing A to C stops
// at C, which follows nothing, and gives false. Choosing the module itself as its source also
// gives true.
bool PatchbayCanvas::isInSyncChain(Vorbel* module, const std::string& uid) {
    // A module that is not a sync source cannot be followed by others, so it cannot be part of a
    // loop.
    auto* start = dynamic_cast<SyncSource*>(module);
    if (!start)
        return false;
    Vorbel* target = findVorbelByUID(uid);
    if (!dynamic_cast<SyncSource*>(target))
        return false;
    // Walk up from the target: each module follows one source, so the
    // sources between the two are the target's chain of followed sources.
    std::set<const Vorbel*> seen;
    // The set ends the walk if the followed sources already form a loop that does not contain the
    // module; without it the walk would never stop.
    for (Vorbel* at = target; at && seen.insert(at).second;) {
        if (at == module)
            return true;
        // A null source, or one that is not a module, yields a null pointer here, and the next
        // test then ends the walk as the top of the chain.
        at = dynamic_cast<Vorbel*>(at->getSyncSource());
        if (!dynamic_cast<SyncSource*>(at))
            return false;
    }
    return false;
}

void PatchbayCanvas::onSyncTo(int id) {
    SyncSourceManager* manager = instance() ? instance()->getSyncSourceManager() : nullptr;
    for (Body* body : selectedBodies()) {
        Vorbel* module = body->module;
        if (!module->hasCapabilities(2))
            continue;
        // For a rate-mode adapter the inner group does the following, so the link and the loop
        // test use that group, while the capability and the sync parameter are still taken from
        // the adapter.
        Vorbel* listener = module;
        if (auto* adapter = dynamic_cast<DSPAdapter*>(module); adapter && adapter->isRateMode() && adapter->getGroup())
            listener = adapter->getGroup();
        Parameter* syncParameter = module->getParameter(ParamSyncSource);
        // Handled before the map lookup, because removing a link needs neither a menu entry nor
        // the source manager.
        if (id == kUnSync) {
            if (!listener->getSyncSource())
                continue;
            listener->setSyncSource(nullptr);
            if (syncParameter)
                module->setParameter(syncParameter, std::int32_t{0});
            continue;
        }
        // The map is keyed by the full menu id and gives the source's uid. The uid is looked up
        // again among the manager's current sources, so a source that has gone since the menu was
        // built simply matches nothing.
        const auto entry = syncSourceIds_.find(id);
        if (entry == syncSourceIds_.end() || !manager)
            continue;
        std::vector<SyncSource*> sources;
        manager->getSources(sources);
        for (SyncSource* source : sources) {
            if (source->getSourceUID() != entry->second)
                continue;
            // Must come before the link is made: the test walks the existing links, and setting
            // the source first would already have closed the loop.
            if (isInSyncChain(listener, entry->second)) {
                showMessage(trText("Circular link detected.\nNot Syncing vorbels"), kMessageError);
                continue;
            }
            // Both ends are told: the listener which source it follows, and the source which
            // listener it has.
            listener->setSyncSource(source);
            source->addListener(listener);
            if (syncParameter)
                module->setParameter(syncParameter, std::int32_t{0});
        }
    }
}

// Switches feedback between the one selected module, as output, and the input module named by the
// menu entry. Both must be MIDIFeedbackDevice objects.
void PatchbayCanvas::onMIDIFeedback(int id) {
    const std::vector<Body*> bodies = selectedBodies();
    const auto entry = feedbackInputIds_.find(id);
    if (bodies.size() != 1 || entry == feedbackInputIds_.end())
        return;
    Vorbel* outputModule = bodies.front()->module;
    Vorbel* inputModule = findVorbelByUID(entry->second);
    auto* output = dynamic_cast<MIDIFeedbackDevice*>(outputModule);
    auto* input = dynamic_cast<MIDIFeedbackDevice*>(inputModule);
    if (!output || !input)
        return;
    // A ticked entry ends the feedback, an unticked one makes it.
    const auto& to = input->getFeedbackDestinations();
    // The link is recorded on both devices, as a destination of the input and a source of the
    // output. The input's list decides the direction of the switch, so the two calls must stay
    // paired or the records would disagree.
    if (std::find(to.begin(), to.end(), outputModule) != to.end()) {
        input->removeMIDIFeedback(outputModule);
        output->removeFeedbackSource(inputModule);
    } else {
        input->addMIDIFeedback(outputModule);
        output->addFeedbackSource(inputModule);
    }
    // No history command is involved here, so the change to the layout is announced explicitly.
    if (VorbelContext* context = outputModule->getContext())
        context->pushEvent(LayoutModified, nullptr);
}

void PatchbayCanvas::onOSCServer(int id) {
    // This map is keyed by the offset from kOSCFirst, unlike the sync and feedback maps, which use
    // the full menu id.
    const auto entry = oscServerIds_.find(id - kOSCFirst);
    if (entry == oscServerIds_.end())
        return;
    for (Body* body : selectedBodies())
        toggleOSCServer(body->module, entry->second);
}

// Switches sending for a module and, if it is a group, for its children down through nested
// groups. Each module flips according to its own current state rather than its parent's. The null
// test also covers child ids that no longer resolve to a module.
void PatchbayCanvas::toggleOSCServer(Vorbel* module, int serverId) {
    if (!module)
        return;
    OSCClient& client = OSCClient::instance();
    if (client.isSendingTo(module->getUID(), serverId))
        client.removeVorbelFromServer(module->getUID(), serverId);
    else
        client.addVorbelToServer(module->getUID(), serverId);
    if (auto* group = dynamic_cast<VorbelGroup*>(module)) {
        std::vector<std::string> ids;
        group->getChildIds(ids);
        for (const std::string& uid : ids)
            toggleOSCServer(findVorbelByUID(uid), serverId);
    }
}

void PatchbayCanvas::onControlFromMIDI(int id) {
    const std::vector<Body*> bodies = selectedBodies();
    if (bodies.size() != 1)
        return;
    Vorbel* module = bodies.front()->module;
    // The menu lists the module's exported parameters in this order.
    ParameterList parameters;
    module->getExportedParameters(parameters);
    // The offset from kLearnFirst is the position in the list, so kLearnFirst + 2 means the third
    // exported parameter. The bounds test covers a module that now exports fewer parameters than
    // the menu showed.
    const auto index = static_cast<std::size_t>(id - kLearnFirst);
    if (index >= parameters.size())
        return;
    // Only the uid and the parameter id are carried across the modal choice; the module pointer
    // and the pointers in the list may no longer be valid after it, so both are looked up again
    // below.
    const std::string uid = module->getUID();
    const std::int32_t parameterId = parameters[index]->getId();
    MIDIParamsSource* source = LearnSourceChoice::forMenu(this, module->getContext());
    // The choice's modal loop may have replaced the module.
    Vorbel* target = findVorbelByUID(uid);
    Parameter* parameter = target ? target->getParameter(parameterId) : nullptr;
    if (!source || !parameter)
        return;
    LearnDialog dialog(this, parameter, source);
    dialog.ShowModal();
}

// --- groups ------------------------------------------------------------------------------------

void PatchbayCanvas::onSaveGroup(VorbelGroup* group) {
    // Does nothing without a main window or with a null group.
    if (VorbelMainWindow* window = mainWindow(); window && group)
        saveGroupFile(*window, group);
}

void PatchbayCanvas::onSelectedGroupProperties() {
    VorbelGroup* group = nullptr;
    const std::vector<Body*> bodies = selectedBodies();
    // With nothing at all selected the shown group is meant, but only if it has a parent, so the
    // top-level group is not offered. If only objects other than boxes are selected, no group is
    // chosen.
    if (scene().selectedCount() == 0)
        group = shownGroup() && shownGroup()->getParentGroup() ? shownGroup() : nullptr;
    else if (!bodies.empty())
        group = dynamic_cast<VorbelGroup*>(bodies.front()->module);
    if (group && !readOnly(group))
        submitCommand(std::make_unique<EditGroupCommand>(group, scene().history()->context()));
}

void PatchbayCanvas::onCurrentGroupProperties() {
    // Unlike the selected-group variant, this one ignores the selection and accepts the top-level
    // group too.
    if (shownGroup() && !readOnly(shownGroup()))
        submitCommand(std::make_unique<EditGroupCommand>(shownGroup(), scene().history()->context()));
}

void PatchbayCanvas::onExpand() {
    const std::vector<Body*> bodies = selectedBodies();
    if (bodies.empty())
        return;
    // Decided by the first selected box alone: a group that is not read-only opens itself, and a
    // rate-mode adapter opens the group it wraps. Anything else leaves the view where it is.
    VorbelGroup* target = nullptr;
    if (auto* group = dynamic_cast<VorbelGroup*>(bodies.front()->module); group && !readOnly(group))
        target = group;
    else if (auto* adapter = dynamic_cast<DSPAdapter*>(bodies.front()->module); adapter && adapter->isRateMode())
        target = adapter->getGroup();
    if (target)
        submitCommand(std::make_unique<ChangeGroupCommand>(shownGroup(), target, scene().history()->context()));
}

void PatchbayCanvas::onParentGroup() {
    // The top-level group has no parent, so the command does nothing there.
    if (VorbelGroup* parent = shownGroup()->getParentGroup())
        submitCommand(std::make_unique<ChangeGroupCommand>(shownGroup(), parent, scene().history()->context()));
}

void PatchbayCanvas::onGroupParameters() {
    VorbelGroup* group = nullptr;
    const std::vector<Body*> bodies = selectedBodies();
    // The test is for selected boxes rather than for any selection, so with only other objects
    // selected the shown group is still used, provided it has a parent.
    if (!bodies.empty()) {
        // The first selected box decides: a group, or an adapter's inner group.
        Vorbel* module = bodies.front()->module;
        if (auto* g = dynamic_cast<VorbelGroup*>(module))
            group = g;
        else if (auto* adapter = dynamic_cast<DSPAdapter*>(module))
            group = adapter->getGroup();
    } else if (shownGroup() && shownGroup()->getParentGroup()) {
        group = shownGroup();
    }
    if (!group || readOnly(group))
        return;
    VirtualParametersDialog dialog(this, *group);
    dialog.ShowModal();
}

// Hides the open windows of the group's children and, by recursion, of everything in nested
// groups. The window of the group passed in is not touched.
void PatchbayCanvas::hideAllWindows(VorbelGroup* group) {
    if (!group)
        return;
    std::vector<std::string> ids;
    group->getChildIds(ids);
    for (const std::string& uid : ids) {
        Vorbel* module = findVorbelByUID(uid);
        if (!module)
            continue;
        // A module without a window returns null here. The recursion below does not depend on it,
        // so a group with no window of its own still has its children's windows hidden.
        if (VorbelGUI* window = module->getGUI())
            window->show(false);
        if (auto* inner = dynamic_cast<VorbelGroup*>(module))
            hideAllWindows(inner);
    }
}

} // namespace kestro
