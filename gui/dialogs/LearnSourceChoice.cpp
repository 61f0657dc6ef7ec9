/*
 * Finds the learn sources of one plug-in instance and lets the user pick one. forWindow returns
 * the source with a CC type, forMenu the source alone; both start from sources, which tells the
 * user itself when there is none. Across a modal dialog a choice is held as a UID and looked up
 * again by stillThere, since the dialog's event loop may delete modules.
 */
#include "gui/dialogs/LearnSourceChoice.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/files/MessageBox.h"
#include "gui/dialogs/CCTypeChoiceDialog.h"
#include "gui/dialogs/SingleCCChoiceDialog.h"
#include "gui/dialogs/SingleCCSourceChoiceDialog.h"
#include "engine/module/Vorbel.h"
#include "modules/midiconv/MIDIParamsSource.h"

#include <wx/intl.h>

namespace kestro {

namespace {
namespace learn_source_choice {

// The labels keep the order of the sources, so a row selected in a dialog is also the index of its
// UID.
std::vector<wxString> names(const std::vector<MIDIParamsSource*>& sources) {
    std::vector<wxString> out;
    for (MIDIParamsSource* s : sources)
        out.push_back(wxString::FromUTF8(s->getName()));
    return out;
}

} // namespace learn_source_choice
} // namespace

const char* const LearnSourceChoice::kNoSourceMessage =
    "You need at least a MIDI input in the patchbay\n to control a parameter from a MIDI controller";

std::vector<MIDIParamsSource*> LearnSourceChoice::sources(VorbelContext* context) {
    // The process-wide registry holds every instance's modules: only the
    // caller's instance may be linked.
    std::vector<MIDIParamsSource*> found;
    for (MIDIParamsSource* source : findLearnSources())
        if (source && source->getContext() == context)
            found.push_back(source);
    if (found.empty())
        showMessage(std::string(wxGetTranslation("You need at least a MIDI input in the patchbay").utf8_str()) + "\n" +
                        std::string(wxGetTranslation(" to control a parameter from a MIDI controller").utf8_str()),
                    kMessageError);
    return found;
}

// Being found is not enough: the module must still be a learn source and sit in a parent group.
// The cast gives null both for a failed lookup and for a module of another kind.
MIDIParamsSource* LearnSourceChoice::stillThere(const std::string& uid) {
    auto* source = dynamic_cast<MIDIParamsSource*>(findVorbelByUID(uid));
    return source && source->isLearnSource() && source->getParentGroup() ? source : nullptr;
}

std::optional<LearnSourceChoice::Chosen> LearnSourceChoice::forWindow(wxWindow* parent, VorbelContext* context) {
    using namespace learn_source_choice;
    const std::vector<MIDIParamsSource*> found = sources(context);
    if (found.empty())
        return std::nullopt;
    std::int32_t advanced = 0;
    readConfigInt(kCfgMIDICCSourcesAdvancedCCTypes, advanced);
    std::vector<std::string> uids;
    // Copied before a dialog opens, as the pointers in found may dangle once it has closed.
    for (MIDIParamsSource* s : found)
        uids.push_back(s->getUID());
    std::size_t index = 0;
    std::int32_t ccType = 0;
    // Cancel in this branch only keeps type 0 and goes on with the single source; in the two
    // branches below it ends the whole choice.
    if (found.size() == 1) {
        if (advanced == 1) {
            CCTypeChoiceDialog dialog(parent, found.front()->getName());
            if (dialog.ShowModal() == wxID_OK)
                ccType = dialog.ccType;
        }
    } else if (advanced == 1) {
        SingleCCSourceChoiceDialog dialog(parent, names(found));
        // OK with no row selected counts as stopping too: -1 cast to size_t would be a huge index.
        if (dialog.ShowModal() != wxID_OK || dialog.selection < 0)
            return std::nullopt;
        index = static_cast<std::size_t>(dialog.selection);
        ccType = dialog.ccType;
    } else {
        // The plain list asks for no type, so ccType stays 0.
        SingleCCChoiceDialog dialog(parent, names(found));
        if (dialog.ShowModal() != wxID_OK || dialog.selection < 0)
            return std::nullopt;
        index = static_cast<std::size_t>(dialog.selection);
    }
    // If the second of two sources was picked, uids[1] is looked up afresh and found[1] is not
    // touched. A null result means the source went away while the dialog was open.
    MIDIParamsSource* source = stillThere(uids[index]);
    if (!source)
        return std::nullopt;
    return Chosen{source, ccType};
}

MIDIParamsSource* LearnSourceChoice::forMenu(wxWindow* parent, VorbelContext* context) {
    using namespace learn_source_choice;
    const std::vector<MIDIParamsSource*> found = sources(context);
    // No dialog runs on this path, so the pointer cannot go stale and needs no second lookup.
    if (found.size() <= 1)
        return found.empty() ? nullptr : found.front();
    std::vector<std::string> uids;
    for (MIDIParamsSource* s : found)
        uids.push_back(s->getUID());
    SingleCCChoiceDialog dialog(parent, names(found));
    if (dialog.ShowModal() != wxID_OK || dialog.selection < 0)
        return nullptr;
    return stillThere(uids[static_cast<std::size_t>(dialog.selection)]);
}

} // namespace kestro
