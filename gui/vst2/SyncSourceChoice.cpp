/*
 * Mirrors the instance's sync sources in a drop-down and sets the module's source from it. items_
 * runs parallel to the entries of the choice, with "None" at index 0 of both, and the lookups in
 * either direction depend on that match. build() creates the choice and fills both lists; once
 * listen() has registered this object, the source manager and the name broadcaster report
 * additions, removals and new names. Entries are matched by UID, not by label or pointer.
 */
#include "gui/vst2/SyncSourceChoice.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/Vorbel.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/names/NamedObject.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"

namespace kestro {

SyncSourceChoice::~SyncSourceChoice() { stopListening(); }

void SyncSourceChoice::listen() {
    if (listening_)
        return;
    listening_ = true;
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->addListener(this);
    NameChangeBroadcaster::instance().addListener(this);
}

void SyncSourceChoice::stopListening() {
    // The module may be gone by the time the toolkit deletes the window.
    if (!listening_)
        return;
    listening_ = false;
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->removeListener(this);
    NameChangeBroadcaster::instance().removeListener(this);
}

// Of the groups, only the module's own gets a label, and the module's own source gets none, so it
// cannot be picked to follow itself. A UID that resolves to no module is shown as it is.
std::string SyncSourceChoice::labelOf(SyncSource* source) const {
    if (!source)
        return {};
    if (auto* group = dynamic_cast<VorbelGroup*>(source))
        return group == module_.getParentGroup() ? std::string(_("Same as group").utf8_str()) : std::string();
    const std::string uid = source->getSourceUID();
    if (uid == module_.getUID())
        return {};
    Vorbel* owner = findVorbelByUID(uid);
    return owner ? owner->getName() : uid;
}

void SyncSourceChoice::build(KToolBar* bar, int id) {
    label_ = new StaticText(bar, wxID_ANY, _("Sync"));
    bar->addTool(label_);
    choice_ = new Choice(bar, id, wxSize(150, -1), 0, nullptr);
    bar->addTool(choice_);
    choice_->Append(_("None"));
    items_.push_back({nullptr, std::string()});
    std::vector<SyncSource*> sources;
    if (VorbelContext* context = module_.getContext())
        if (SyncSourceManager* manager = context->getSyncSourceManager())
            manager->getSources(sources);
    // The first fill uses the same handler as later additions, so labelOf() filters both alike.
    for (SyncSource* source : sources)
        syncSourceAdded(source);
    choice_->SetSelection(0);
    selectCurrent();
}

bool SyncSourceChoice::offered() const {
    return module_.hasCapabilities(CapSyncFollower) || choice_->GetSelection() > 0;
}

// The search starts at 1 to skip "None". No current source, or one that is not listed, falls back
// to index 0.
void SyncSourceChoice::selectCurrent() {
    SyncSource* current = module_.getSyncSource();
    const std::string uid = current ? current->getSourceUID() : std::string();
    int index = 0;
    if (current)
        for (std::size_t i = 1; i < items_.size(); ++i)
            if (items_[i].uid == uid) {
                index = static_cast<int>(i);
                break;
            }
    if (choice_->GetSelection() != index)
        choice_->SetSelection(index);
}

void SyncSourceChoice::syncSourceAdded(SyncSource* source) {
    const std::string label = labelOf(source);
    if (label.empty() || !choice_)
        return;
    choice_->Append(wxString::FromUTF8(label));
    // Appended together with the entry above; doing one without the other would shift the indexes
    // choose() relies on.
    items_.push_back({source, source->getSourceUID()});
}

void SyncSourceChoice::syncSourceRemoved(SyncSource* source) {
    if (!source || !choice_ || dynamic_cast<VorbelGroup*>(source))
        return;
    const std::string uid = source->getSourceUID();
    for (std::size_t i = 1; i < items_.size(); ++i)
        if (items_[i].uid == uid) {
            // Both lists drop the same index, so the later ones move down together: with 2
            // removed, the former 3 is 2 in both.
            choice_->Delete(static_cast<unsigned>(i));
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
            choice_->SetSelection(0);
            return;
        }
}

void SyncSourceChoice::nameChanged(NamedObject* object, const std::string&, const std::string& newName) {
    auto* source = dynamic_cast<SyncSource*>(object);
    if (!source || !choice_ || dynamic_cast<VorbelGroup*>(source))
        return;
    const std::string uid = source->getSourceUID();
    for (std::size_t i = 1; i < items_.size(); ++i)
        if (items_[i].uid == uid) {
            // Read before and set again after SetString(), so a rename does not change which entry
            // is selected.
            const int selected = choice_->GetSelection();
            choice_->SetString(static_cast<unsigned>(i), wxString::FromUTF8(newName));
            choice_->SetSelection(selected);
        }
}

// An index outside the list, such as the -1 of an empty selection, changes nothing. Index 0 passes
// a null source, which is how "None" reaches the module.
void SyncSourceChoice::choose(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return;
    SyncSource* source = items_[static_cast<std::size_t>(index)].source;
    module_.setSyncSource(source);
    if (source)
        source->addListener(&module_);
    if (VorbelContext* context = module_.getContext())
        context->pushEvent(RedrawRequest, nullptr);
    // Needed when the call does not come from the control itself; after a user's pick the two
    // already agree.
    if (choice_->GetSelection() != index)
        choice_->SetSelection(index);
}

std::vector<std::string> SyncSourceChoice::labels() const {
    std::vector<std::string> labels;
    for (unsigned i = 0; i < choice_->GetCount(); ++i)
        labels.emplace_back(choice_->GetString(i).utf8_str());
    return labels;
}

} // namespace kestro
