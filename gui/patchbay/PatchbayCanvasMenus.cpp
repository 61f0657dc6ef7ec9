// The canvas's popup menus: their items, the catalogues, and the state of
// the items each time a menu opens.

#include "gui/patchbay/PatchbayCanvas.h"

#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Scene.h"
#include "persistence/MIDIFeedbackDevice.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/OSCClient.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include <algorithm>
#include <array>

namespace kestro {

namespace patchbay_canvas_menus {

// Builds the canvas's two popup menus, one for a selection and one for the empty background, and
// sets their items when a menu opens. The build methods lay out the fixed items, and
// rebuildModuleMenus renews the catalogues. prepareContextMenu then reads the scene's selection,
// picks a menu, switches items on or off and swaps in submenus made for the last selected box.
// Building those submenus also fills id maps that tie an item to its target, so maps and submenus
// are renewed together. The module menu must exist before prepareContextMenu or rebuildModuleMenus
// runs.
constexpr std::array<std::uint32_t, 32> kRates{3000,   6000,   8000,   9600,   11025,  12000,  16000,  19200,
                                               22050,  24000,  32000,  38400,  42336,  44056,  44100,  44144,
                                               45937,  46080,  47952,  48000,  48048,  50000,  64000,  88200,
                                               96000,  128000, 176400, 192000, 352800, 384000, 705600, 768000};

// Accepts powers of two from 1 to 65536. Such a number has a single bit set, which size & (size -
// 1) clears: 64 & 63 is 0, but 48 & 47 is 32. The lower bound is needed because 0 would pass the
// bit test.
bool acceptedBlock(std::int64_t size) { return size >= 1 && size <= 65536 && (size & (size - 1)) == 0; }

bool acceptedRate(std::int64_t rate) {
    return std::find(kRates.begin(), kRates.end(), static_cast<std::uint32_t>(rate < 0 ? 0 : rate)) != kRates.end();
}

wxString tr(const char* text) { return wxGetTranslation(text); }

// Counts of one kind of port in one direction (0 inputs, 1 outputs).
std::size_t portCount(Vorbel* module, int direction, PortKind kind) {
    std::size_t n = 0;
    for (const ChannelInfo& channel : module->getChannels(direction))
        if (channel.kind == kind)
            ++n;
    return n;
}

bool clipboardHasText(bool unopenedMeans) {
    // Only an Open made here is paired with a Close, so a caller that already holds the clipboard
    // open still does afterwards.
    const bool wasOpen = wxTheClipboard->IsOpened();
    // If the clipboard cannot be opened, the caller decides: buildBackgroundMenu passes true and
    // keeps Paste usable, updateEditItems passes false and greys it.
    if (!wasOpen && !wxTheClipboard->Open())
        return unopenedMeans;
    bool has = false;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        has = wxTheClipboard->GetData(data) && !data.GetText().empty();
    }
    if (!wasOpen)
        wxTheClipboard->Close();
    return has;
}

} // namespace patchbay_canvas_menus

using namespace patchbay_canvas_menus;

// Maps a command id to the id its menu item carries: 60023 becomes 32023, and the Replace range is
// folded onto the New range, entry for entry. After that the item id alone no longer tells New
// from Replace.
int PatchbayCanvas::itemId(int commandId) {
    if (commandId >= 60000)
        return commandId - 28000;
    if (commandId >= kReplaceFirst && commandId <= kReplaceLast)
        return commandId - kReplaceFirst + kNewFirst;
    return commandId;
}

// Undoes itemId. An id in the New range turns into a Replace command only if it came from the
// module menu, so the caller must say which menu was open.
int PatchbayCanvas::commandId(int itemId, bool moduleMenu) {
    if (itemId >= 32000)
        return itemId + 28000;
    if (moduleMenu && itemId >= kNewFirst && itemId <= kNewLast)
        return itemId - kNewFirst + kReplaceFirst;
    return itemId;
}

void PatchbayCanvas::buildModuleMenu() {
    moduleMenu_ = std::make_unique<wxMenu>();
    wxMenu* m = moduleMenu_.get();
    m->Append(itemId(kCut), tr("Cu&t"));
    m->Append(itemId(kCopy), tr("&Copy"));
    m->Append(itemId(kPaste), tr("&Paste"));
    m->Append(itemId(kDelete), tr("&Delete"));
    m->AppendSeparator();
    m->Append(itemId(kRename), tr("&Rename"));
    m->Append(itemId(kMonitor), tr("&Monitor"));
    auto* replace = new wxMenu;
    std::vector<VorbelInfo> list;
    if (Factory* factory = Factory::get())
        factory->getList(list);
    replaceCatalogue_.build(replace, list);
    m->Append(itemId(kReplace), tr("R&eplace"), replace);
    m->Append(itemId(kReInit), tr("Re&Init"));
    m->Append(itemId(kReplaceWithPaste), tr("Replace with Paste"));
    m->Append(itemId(kHideAll), tr("&Hide all windows"));
    m->AppendSeparator();
    // These four submenus are empty placeholders; prepareContextMenu removes them by id and
    // appends filled ones where they apply. A submenu belongs to the menu it is appended to, so
    // the plain new needs no delete.
    m->Append(itemId(kProcessingMode), tr("&Processing Mode"), new wxMenu);
    m->Append(itemId(kControlFromMIDI), tr("&Control from MIDI"), new wxMenu);
    m->Append(itemId(kMIDIFeedback), tr("&MIDI Feedback"), new wxMenu);
    m->Append(itemId(kSyncTo), tr("&Sync to"), new wxMenu);
    auto* align = new wxMenu;
    align->Append(itemId(60023), tr("&Top"));
    align->Append(itemId(60025), tr("Center &horizontally"));
    align->Append(itemId(60024), tr("&Bottom"));
    align->Append(itemId(60027), tr("&Distribute horizontally"));
    align->AppendSeparator();
    align->Append(itemId(60021), tr("&Left"));
    align->Append(itemId(60026), tr("Center &vertically"));
    align->Append(itemId(60022), tr("&Right"));
    align->Append(itemId(60028), tr("D&istribute vertically"));
    m->Append(itemId(kAlignment), tr("&Alignment"), align);
    auto* group = new wxMenu;
    group->Append(itemId(kGroupSelection), tr("&Group selected object(s)"));
    group->Append(itemId(kSaveSelectedGroup), tr("&Save selected group"));
    group->Append(itemId(kSelectedProperties), tr("&Properties"));
    group->Append(itemId(kGroupParameters), tr("P&arameters"));
    group->AppendSeparator();
    group->Append(itemId(kParentGroup), tr("&Parent group"));
    group->Append(itemId(kExpand), tr("E&xpand"));
    m->Append(itemId(kGroupMenu), tr("&Group"), group);
    m->Append(itemId(kPolyphonic), tr("Pol&yphonic Adapter"));
    m->Append(itemId(kDSPOneSample), tr("DSP Adapter (1-sample)"));
    auto* factors = new wxMenu;
    // The index of a label is the factor number: kSteps in factorAccepted and kFactors in
    // setDSPAdapterItems follow the same order, with 0 for 1/16x, 3 for 1/2x, 4 for 2x and 7 for
    // 16x. Reordering one table means reordering all three.
    const char* labels[] = {"1/16x", "1/8x", "1/4x", "1/2x", "2x", "4x", "8x", "16x"};
    for (int i = 0; i < 8; ++i)
        factors->AppendCheckItem(itemId(kFactorFirst + i), labels[i]);
    m->Append(itemId(kDSPSampleRate), tr("DSP Adapter (Sample Rate)"), factors);
    m->Append(itemId(kChangeColour), tr("Change Colour"));
    m->Append(itemId(kResetColour), tr("Reset Colour"));
    m->Append(itemId(kLocateSource), tr("Locate in Parameters (source)"));
    m->Append(itemId(kLocateTarget), tr("Locate in Parameters (target)"));
}

// Replaces the whole background menu, so a pointer to the earlier one is dead afterwards. The
// catalogue fills the top level itself. Cut, Copy and Paste get their state here, at build time.
void PatchbayCanvas::buildBackgroundMenu() {
    backgroundMenu_ = std::make_unique<wxMenu>();
    wxMenu* m = backgroundMenu_.get();
    std::vector<VorbelInfo> list;
    if (Factory* factory = Factory::get())
        factory->getList(list);
    newCatalogue_.build(m, list);
    m->AppendSeparator();
    const bool selected = scene().selectedCount() > 0;
    m->Append(itemId(kCut), tr("Cu&t"))->Enable(selected);
    m->Append(itemId(kCopy), tr("&Copy"))->Enable(selected);
    m->Append(itemId(kPaste), tr("&Paste"))->Enable(clipboardHasText(true));
    m->AppendSeparator();
    m->Append(itemId(kHideAll), tr("&Hide all windows"));
    auto* group = new wxMenu;
    group->Append(itemId(kGroupSelection), tr("&New"));
    group->Append(itemId(kSaveCurrentGroup), tr("&Save current group"));
    group->Append(itemId(kCurrentProperties), tr("&Properties"));
    group->Append(itemId(kGroupParameters), tr("P&arameters"));
    group->AppendSeparator();
    group->Append(itemId(kParentGroup), tr("&Parent group"));
    group->Append(itemId(kExpand), tr("&Expand"));
    m->Append(itemId(kGroupMenu), tr("&Group"), group);
}

// The background menu is rebuilt as a whole, while the module menu stays the same object and only
// has its Replace submenu exchanged.
void PatchbayCanvas::rebuildModuleMenus() {
    buildBackgroundMenu();
    if (wxMenuItem* old = moduleMenu_->FindChildItem(itemId(kReplace)))
        moduleMenu_->Destroy(old);
    auto* replace = new wxMenu;
    std::vector<VorbelInfo> list;
    if (Factory* factory = Factory::get())
        factory->getList(list);
    replaceCatalogue_.build(replace, list);
    auto* item = new wxMenuItem(moduleMenu_.get(), itemId(kReplace), tr("R&eplace"), wxEmptyString, wxITEM_NORMAL, replace);
    // Position 5 is the slot right after the separator below Delete. Insert needs a position
    // within the menu, so a shorter menu gets the item at its end.
    if (moduleMenu_->GetMenuItemCount() <= 5)
        moduleMenu_->Append(item);
    else
        moduleMenu_->Insert(5, item);
}

// Takes a command id and maps it itself. FindItem also searches submenus, so kExpand inside the
// Group submenu is reached from the top menu. A null menu or a missing item is passed over, which
// lets callers name items that may have been removed.
void PatchbayCanvas::enableItem(wxMenu* menu, int id, bool enable) {
    if (wxMenuItem* item = menu ? menu->FindItem(itemId(id)) : nullptr)
        item->Enable(enable);
}

void PatchbayCanvas::updateEditItems() {
    wxMenu* m = moduleMenu_.get();
    if (!m || !m->FindItem(itemId(kPaste)) || !m->FindItem(itemId(kCut)) || !m->FindItem(itemId(kCopy)) ||
        !m->FindItem(itemId(kDelete)))
        return;
    const bool selected = scene().selectedCount() > 0;
    enableItem(m, kCut, selected);
    enableItem(m, kCopy, selected);
    enableItem(m, kDelete, selected);
    enableItem(m, kPaste, clipboardHasText(false));
}

// Destroys the old item with its submenu before adding the new one, so that an id is not present
// twice. The new item goes to the end of the menu, which makes the order of the calls the order
// shown. A null submenu only removes the item; the label is then unused.
void PatchbayCanvas::replaceSubmenu(int id, const char* label, wxMenu* submenu) {
    if (wxMenuItem* old = moduleMenu_->FindChildItem(itemId(id)))
        moduleMenu_->Destroy(old);
    if (submenu)
        moduleMenu_->Append(itemId(id), tr(label), submenu);
}

// Factors 0 to 3 divide and 4 to 7 multiply, rate and block alike, and both results must be
// acceptable. At 48000 Hz and 512 samples factor 0 gives 3000 and 32, which pass. At 44100 Hz it
// gives 2756 after integer division, which is not in kRates. A block of 8 divided by 16 becomes 0
// and is refused as well.
bool PatchbayCanvas::factorAccepted(std::int64_t rate, std::int64_t block, int factor) {
    static constexpr std::int64_t kSteps[] = {16, 8, 4, 2, 2, 4, 8, 16};
    if (factor < 0 || factor > 7)
        return false;
    const bool down = factor < 4;
    return acceptedRate(down ? rate / kSteps[factor] : rate * kSteps[factor]) &&
           acceptedBlock(down ? block / kSteps[factor] : block * kSteps[factor]);
}

// Switches both adapter entries on, then takes away the one that does not fit an existing adapter:
// one in rate mode loses the 1-sample entry, another loses the sample rate submenu. A plain group
// keeps both.
void PatchbayCanvas::setDSPAdapterItems(Vorbel* module) {
    wxMenu* m = moduleMenu_.get();
    enableItem(m, kDSPOneSample, true);
    enableItem(m, kDSPSampleRate, true);
    // Without DSP info rate and block are 0, which factorAccepted refuses for all eight factors.
    const DSPInfo* info = module->getDSPInfo();
    const std::int64_t rate = info ? info->sampleRateInt : 0;
    const std::int64_t block = info ? info->blockSize : 0;
    for (int i = 0; i < 8; ++i)
        if (wxMenuItem* item = m->FindItem(itemId(kFactorFirst + i))) {
            item->Enable(factorAccepted(rate, block, i));
            item->Check(false);
        }
    if (auto* adapter = dynamic_cast<DSPAdapter*>(module)) {
        if (adapter->isRateMode()) {
            enableItem(m, kDSPOneSample, false);
            // Comparing doubles with == works here because these powers of two are exact. A
            // multiplier outside the table leaves all factors unticked.
            static constexpr double kFactors[] = {0.0625, 0.125, 0.25, 0.5, 2, 4, 8, 16};
            for (int i = 0; i < 8; ++i)
                if (kFactors[i] == adapter->getSampleRateMultiplier())
                    if (wxMenuItem* item = m->FindItem(itemId(kFactorFirst + i)))
                        item->Check(true);
        } else {
            enableItem(m, kDSPSampleRate, false);
        }
    }
}

wxMenu* PatchbayCanvas::buildProcessingMenu(Vorbel* module) {
    auto* menu = new wxMenu;
    menu->AppendCheckItem(kModeProcessing, tr("Processing"));
    menu->AppendCheckItem(kModeProcessing + 1, tr("Mute"));
    menu->AppendCheckItem(kModeBypass, tr("Bypass"));
    menu->AppendCheckItem(kUseFades, tr("Use Fades"));
    const std::int32_t mode = module->getRequestedMode();
    // Mode 0 ticks Processing and 1 ticks Mute. Mode 2 reaches Bypass as kModeProcessing + 2, so
    // these ids must stay consecutive. Other modes tick nothing, as Check needs an id that is in
    // the menu.
    if (mode >= 0 && mode <= 2)
        menu->Check(kModeProcessing + mode, true);
    menu->Check(kUseFades, module->usesFades());
    return menu;
}

// Ids count up from kLearnFirst in list order, so an item's offset from it is the parameter's
// index in the exported list. Parameters that would pass kLearnLast get no item.
wxMenu* PatchbayCanvas::buildControlFromMIDIMenu(Vorbel* module) {
    auto* menu = new wxMenu;
    ParameterList parameters;
    module->getExportedParameters(parameters);
    const bool columns = parameters.size() <= 512;
    int counter = 0;
    int id = kLearnFirst;
    bool negativeBefore = false;
    for (Parameter* parameter : parameters) {
        if (id > kLearnLast)
            break;
        if (parameter->getId() >= 0 && negativeBefore)
            menu->AppendSeparator();
        negativeBefore = parameter->getId() < 0;
        // The first break comes before item 51. The counter then restarts at 0, so the next ones
        // come before items 102 and 153: the first column holds 50 items, full later ones 51. With
        // more than 512 parameters there are no columns.
        if (columns && ++counter == 51) {
            menu->Break();
            counter = 0;
        }
        menu->Append(id++, wxString::FromUTF8(parameter->getName().c_str()));
    }
    return menu;
}

// Returns null when there are no server ids, which makes replaceSubmenu leave the entry out.
wxMenu* PatchbayCanvas::buildOSCMenu(Vorbel* module) {
    OSCClient& client = OSCClient::instance();
    std::vector<std::int32_t> ids;
    client.getServerIds(ids);
    if (ids.empty())
        return nullptr;
    auto* menu = new wxMenu;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        std::string name, address;
        std::uint32_t port = 0;
        if (!client.getServer(ids[k], name, address, port))
            continue;
        // The id follows the position in ids, so a server that getServer fails on leaves a gap.
        // oscServerIds_ is keyed by that position, not by the item id.
        const int id = kOSCFirst + static_cast<int>(k);
        if (id > kOSCLast) {
            TraceLog::error("Too many OSC servers, contextual menu will not work");
            continue;
        }
        menu->AppendCheckItem(id, wxString::FromUTF8(name.c_str()));
        oscServerIds_[static_cast<int>(k)] = ids[k];
        menu->Check(id, client.isSendingTo(module->getUID(), ids[k]));
    }
    return menu;
}

// Lists the sources module may follow and ticks the current one. enabled reports whether a source
// was listed, so that the caller can grey an entry that offers none.
wxMenu* PatchbayCanvas::buildSyncMenu(Vorbel* module, bool& enabled) {
    auto* menu = new wxMenu;
    SyncSource* current = module->hasCapabilities(2) ? module->getSyncSource() : nullptr;
    std::vector<SyncSource*> sources;
    if (VorbelInstance* owner = instance(); owner && owner->getSyncSourceManager())
        owner->getSyncSourceManager()->getSources(sources);
    VorbelGroup* parent = module->getParentGroup();
    int counted = 0, appended = 0;
    for (SyncSource* source : sources) {
        const std::string owner = source->getSourceUID();
        if (owner == module->getUID())
            continue;
        // counted also grows for groups skipped below, so ids may have gaps; appended counts the
        // items really added. syncSourceIds_ is keyed by the full item id.
        const int id = kSyncFirst + counted++;
        if (id > kSyncLast) {
            TraceLog::error("Too many Sync sources, contextual menu will not work!");
            continue;
        }
        syncSourceIds_[id] = owner;
        Vorbel* ownerModule = findVorbelByUID(owner);
        wxString label;
        // The parent group is offered under a general label and other groups are left out. A
        // source whose owner is not found shows its UID.
        if (parent && owner == parent->getUID())
            label = tr("Same as group");
        else if (dynamic_cast<VorbelGroup*>(ownerModule))
            continue;
        else
            label = wxString::FromUTF8(ownerModule ? ownerModule->getName().c_str() : owner.c_str());
        menu->AppendCheckItem(id, label);
        ++appended;
        if (source == current)
            menu->Check(id, true);
    }
    if (counted > 0) {
        menu->AppendSeparator();
        menu->Append(itemId(kUnSync), tr("&UnSync"))->Enable(current != nullptr);
    }
    enabled = appended > 0;
    return menu;
}

// Returns a menu the canvas still owns. The number of selected boxes decides which items apply,
// and the last box collected supplies the module whose state the submenus show. Items are switched
// off first and on later, so the early return without a box leaves Replace, ReInit and the adapter
// entries off.
wxMenu* PatchbayCanvas::prepareContextMenu() {
    wxMenu* m = moduleMenu_.get();
    std::vector<GLObject*> chosen;
    GLObject::collectSelected(&scene(), chosen);
    std::size_t boxes = 0;
    Body* last = nullptr;
    bool anyMode = false, anySync = false;
    for (GLObject* object : chosen)
        if (auto* body = dynamic_cast<Body*>(object)) {
            ++boxes;
            last = body;
            // One capable box is enough to bring up the submenu, though its ticks come from the
            // last box alone.
            anyMode = anyMode || body->module->hasCapabilities(8);
            anySync = anySync || body->module->hasCapabilities(2);
        }
    enableItem(m, kAlignment, boxes > 1);
    enableItem(m, kChangeColour, boxes >= 1);
    enableItem(m, kResetColour, boxes >= 1);
    enableItem(m, kLocateSource, boxes == 1);
    enableItem(m, kLocateTarget, boxes == 1);
    enableItem(m, kPolyphonic, false);
    enableItem(m, kDSPOneSample, false);
    enableItem(m, kDSPSampleRate, false);
    VorbelGroup* shown = shownGroup();
    const bool hasParent = shown && shown->getParentGroup();
    if (chosen.empty()) {
        wxMenu* b = backgroundMenu_.get();
        enableItem(b, kSaveCurrentGroup, hasParent);
        enableItem(b, kCurrentProperties, hasParent);
        enableItem(b, kParentGroup, hasParent);
        enableItem(b, kGroupParameters, hasParent);
        enableItem(b, kExpand, false);
        return b;
    }
    // The press that opened the menu may have changed the selection.
    updateEditItems();
    enableItem(m, kReplace, false);
    enableItem(m, kReInit, false);
    enableItem(m, kReplaceWithPaste, false);
    Vorbel* module = last ? last->module : nullptr;
    if (boxes == 1 && (dynamic_cast<VorbelGroup*>(module) || dynamic_cast<DSPAdapter*>(module)))
        setDSPAdapterItems(module);
    if (!module)
        return m;
    enableItem(m, kReplace, true);
    enableItem(m, kReInit, true);
    enableItem(m, kReplaceWithPaste, true);
    replaceSubmenu(kProcessingMode, "&Processing Mode", anyMode ? buildProcessingMenu(module) : nullptr);
    replaceSubmenu(kControlFromMIDI, "&Control from MIDI",
                   boxes == 1 && module->hasCapabilities(4) ? buildControlFromMIDIMenu(module) : nullptr);
    replaceSubmenu(kMIDIFeedback, "", nullptr);
    // The maps are emptied with their submenus, so an item cannot lead to a target from the
    // previous opening.
    feedbackInputIds_.clear();
    syncSourceIds_.clear();
    replaceSubmenu(kSyncTo, "", nullptr);
    oscServerIds_.clear();
    replaceSubmenu(kOSCServers, "", nullptr);

    // A group qualifies with exactly one MIDI input and at least two sample outputs.
    bool polyphonic = dynamic_cast<PolyphonicVorbel*>(module) != nullptr;
    if (!polyphonic && dynamic_cast<VorbelGroup*>(module))
        polyphonic = portCount(module, 0, PortKind::MIDI) == 1 && portCount(module, 1, PortKind::Sample) >= 2;
    enableItem(m, kPolyphonic, polyphonic);
    const bool oneGroup = boxes == 1 && dynamic_cast<VorbelGroup*>(module);
    enableItem(m, kSaveSelectedGroup, oneGroup);
    enableItem(m, kSelectedProperties, oneGroup);
    enableItem(m, kGroupParameters, oneGroup);
    enableItem(m, kExpand, oneGroup);
    enableItem(m, kParentGroup, hasParent);
    // Has to follow the oneGroup lines, which would otherwise overwrite these two states.
    if (auto* adapter = dynamic_cast<DSPAdapter*>(module); adapter && boxes == 1 && adapter->isRateMode()) {
        enableItem(m, kExpand, true);
        enableItem(m, kGroupParameters, true);
    }
    if (auto* device = dynamic_cast<MIDIFeedbackDevice*>(module); device && boxes == 1 && device->getDeviceKind() == 1) {
        // The MIDI inputs of the process that can send feedback to it.
        auto* menu = new wxMenu;
        std::vector<Vorbel*> all;
        getRegisteredVorbels(all);
        int n = 0;
        for (Vorbel* other : all) {
            auto* input = dynamic_cast<MIDIFeedbackDevice*>(other);
            // Inputs of this instance only.
            if (!input || input->getDeviceKind() != 0 || other->getContext() != module->getContext())
                continue;
            // Ids from kOSCFirst on belong to the OSC server items, so inputs that would reach
            // them are logged and left out.
            const int id = 31501 + n++;
            if (id >= kOSCFirst) {
                TraceLog::error("Too many MIDI feedback inputs, contextual menu will not work");
                continue;
            }
            menu->AppendCheckItem(id, wxString::FromUTF8(other->getName().c_str()));
            const auto& to = input->getFeedbackDestinations();
            menu->Check(id, std::find(to.begin(), to.end(), module) != to.end());
            // Keeping the UID instead of the pointer leaves nothing dangling if the input is
            // deleted before its item is chosen.
            feedbackInputIds_[id] = other->getUID();
        }
        replaceSubmenu(kMIDIFeedback, "&MIDI Feedback", menu);
    }
    replaceSubmenu(kOSCServers, "Send to &OSC Servers", buildOSCMenu(module));
    if (anySync) {
        bool enabled = false;
        replaceSubmenu(kSyncTo, "&Sync to", buildSyncMenu(module, enabled));
        enableItem(m, kSyncTo, enabled);
    }
    return m;
}

} // namespace kestro
