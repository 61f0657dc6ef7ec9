/*
 * Carries a rename into an open Parameters window by changing item texts and link rows in place.
 * nameChanged splits on what was renamed: a source updates its item in both trees and the rows
 * whose label path mentions it, a parameter updates its own items and rows. It works directly on
 * the window's trees and maps, so it must not outlive them.
 */
#include "gui/params/NameChangeSupport.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/parameters/Parameter.h"
#include "gui/params/ParameterPoolGUI.h"

#include <wx/listctrl.h>
#include <wx/treectrl.h>

namespace kestro {

// The window adds this object to the broadcaster; removing it here keeps later renames from
// reaching a destroyed listener.
NameChangeSupport::~NameChangeSupport() { NameChangeBroadcaster::instance().removeListener(this); }

void NameChangeSupport::nameChanged(NamedObject* object, const std::string&, const std::string& newName) {
    if (!object)
        return;
    ParameterPoolGUI& w = window_;
    const wxString label = wxString::FromUTF8(newName);
    if (auto* source = dynamic_cast<ParameterSource*>(object)) {
        const std::string uid = source->getUID();
        for (auto [tree, items] : {std::pair{w.sourceTree, &w.sourceModuleItems}, std::pair{w.targetTree, &w.targetModuleItems}})
            if (const auto found = items->find(uid); found != items->end())
                tree->SetItemText(found->second, label);
        // Null for a source that is not a module; then direct ownership is the sole match below.
        auto* renamed = dynamic_cast<Vorbel*>(source);
        // The owner itself, or a group it lies in at any depth.
        auto involves = [&](const Parameter* p) {
            if (!p)
                return false;
            if (p->getOwner() == source)
                return true;
            Vorbel* owner = p->getOwnerModule();
            if (!renamed || !owner)
                return false;
            // Row labels spell out the enclosing groups, so renaming Voice also changes "Voice.Osc
            // [Pitch]", though Osc owns the parameter.
            for (Vorbel* g = owner->getParentGroup(); g; g = g->getParentGroup())
                if (g == renamed)
                    return true;
            return false;
        };
        for (long row = 0; row < w.linkList->GetItemCount(); ++row) {
            const auto found = w.links.find(static_cast<std::int64_t>(w.linkList->GetItemData(row)));
            if (found != w.links.end() && (involves(found->second.source) || involves(found->second.target)))
                w.relabelRow(row);
        }
        return;
    }
    auto* parameter = dynamic_cast<Parameter*>(object);
    // Without an owner there is no uid to look the item up by.
    if (!parameter || !parameter->getOwner())
        return;
    const std::string uid = parameter->getOwner()->getUID();
    for (auto [tree, items] : {std::pair{w.sourceTree, &w.sourceModuleItems}, std::pair{w.targetTree, &w.targetModuleItems}}) {
        const auto found = items->find(uid);
        if (found == items->end())
            continue;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(found->second, cookie); c.IsOk();
             c = tree->GetNextChild(found->second, cookie))
            if (w.parameterOf(tree, c) == parameter) {
                tree->SetItemText(c, label);
                break;
            }
    }
    // A parameter without a use count ends no link, so the walk over the rows can be skipped.
    if (!w.linkUseCount.count(parameter))
        return;
    auto same = [&](const Parameter* p) {
        return p && p->getOwner() == parameter->getOwner() && p->getId() == parameter->getId();
    };
    for (long row = 0; row < w.linkList->GetItemCount(); ++row) {
        const auto found = w.links.find(static_cast<std::int64_t>(w.linkList->GetItemData(row)));
        if (found != w.links.end() && (same(found->second.source) || same(found->second.target)))
            w.relabelRow(row);
    }
}

} // namespace kestro
