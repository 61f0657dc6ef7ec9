/*
 * Keeps a file choice parameter in step with the media pool: declare fills it from the files
 * present, added and removed apply later changes, and resolve turns the chosen text back into a
 * file.
 */
#include "modules/midiseq/MIDIPoolChoice.h"

#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPool.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"

#include <vector>

namespace kestro {

Parameter* MIDIPoolChoice::declare(ParameterSource& owner, std::int32_t id) {
    Parameter* p = declareParameter(owner, id, TextDecl{.name = "MIDI File", .value = kNone, .gui = GuiChoice});
    if (!p)
        return nullptr;
    p->setProperty("isFilename", "1");
    p->setProperty("isMediaPoolMIDI", "1");
    MediaPool& pool = MediaPool::instance();
    // kNone matches the declared value, so "no file" remains selectable.
    ChoiceList choices{kNone};
    for (const std::string& path : pool.midiFileNames)
        choices.push_back(pool.getShortcutName(path));
    p->addChoices(choices);
    return p;
}

void MIDIPoolChoice::added(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind) {
    if (kind != kMediaMIDI)
        return;
    // The owner may lack the parameter, as declare can fail; the announcement is then ignored.
    if (Parameter* p = owner.getParameter(id))
        p->addChoice(shortcut);
}

void MIDIPoolChoice::removed(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind) {
    if (kind != kMediaMIDI)
        return;
    if (Parameter* p = owner.getParameter(id))
        p->removeChoice(shortcut);
}

const MIDIFile* MIDIPoolChoice::resolve(const std::string& name) {
    // Both spellings of "no file" return before the pool is searched.
    if (name.empty() || name == kNone)
        return nullptr;
    return MediaPool::instance().findMIDI(name);
}

} // namespace kestro
