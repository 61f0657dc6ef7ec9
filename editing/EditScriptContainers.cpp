// The script's commands of polyphonic containers, DSP adapters and group
// properties.

#include "editing/CommandHistory.h"
#include "editing/DSPAdaptCommandBase.h"
#include "editing/EditGroupCommand.h"
#include "editing/EditPolyphonyCommand.h"
#include "editing/EditScript.h"
#include "editing/PolyphonizeCommand.h"
#include "editing/UnPolyphonizeCommand.h"
#include "engine/group/VorbelGroup.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>

namespace kestro {

namespace {

// The whole word must be a number: "4x" stops before the end and fails, and so does a value too
// large for 32 bits. A leading minus is accepted, so callers check the sign themselves.
bool readInt(const std::string& text, std::int32_t& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

} // namespace

// Needs at least one word, since the verb is read unchecked. Each branch parses its words
// completely before it builds a command and passes it to submit, so a bad line leaves the history
// untouched.
bool EditScript::containerCommand(const Words& words, std::string& bindTo) {
    const std::string& verb = words[0];
    EditContext& context = history_.context();
    VorbelGroup* shown = view_.shownGroup();
    static const char* const kVerbs[] = {"polyphonize", "unpolyphonize", "polyphony", "adapt", "unadapt", "properties"};
    if (std::find(std::begin(kVerbs), std::end(kVerbs), verb) == std::end(kVerbs))
        return fail("unknown command " + verb);
    std::string target;
    if (words.size() < 2 || !module(words[1], target))
        return words.size() < 2 ? fail(verb + " wants a UID") : false;
    // May be null or of another type; the dynamic_cast in each branch turns both into a null
    // pointer, which is refused there.
    Vorbel* found = findVorbelByUID(target);

    if (verb == "polyphonize" || verb == "polyphony") {
        std::map<std::string, std::string> values;
        if (!keys(words, 2, values))
            return false;
        PolyphonySettings settings;
        // Starting from the container's present values lets "polyphony UID voices=8" change the
        // voices and keep the other three. For a plain group the defaults of PolyphonySettings
        // stand instead.
        if (auto* container = dynamic_cast<PolyphonicVorbel*>(found))
            settings = {static_cast<std::int32_t>(container->getPolyphony()), container->getNoteProtection(),
                        container->getStealingPriority(), container->getRetrigger()};
        for (const auto& [key, value] : values) {
            std::int32_t number = 0;
            if (!readInt(value, number) || number < 0)
                return fail("bad value " + key + "=" + value);
            // A known key outside its range fails its own test and drops through to the last else:
            // voices=0 is reported as a bad key, while voices=-1 was already refused above as a
            // bad value.
            if (key == "voices" && number >= 1)
                settings.voices = number;
            else if (key == "protection" && number <= 3)
                settings.noteProtection = number;
            else if (key == "stealing" && number <= 4)
                settings.stealingPriority = number;
            else if (key == "retrigger" && number <= 1)
                settings.retrigger = number == 1;
            else
                return fail("bad key " + key + "=" + value);
        }
        if (verb == "polyphony") {
            auto* container = dynamic_cast<PolyphonicVorbel*>(found);
            if (!container)
                return fail(target + " is no polyphonic container");
            return submit(std::make_unique<EditPolyphonyCommand>(context, container, settings), bindTo);
        }
        auto* group = dynamic_cast<VorbelGroup*>(found);
        // The second cast refuses a group that is already a polyphonic container, so it is not
        // wrapped again.
        if (!group || dynamic_cast<PolyphonicVorbel*>(found))
            return fail(target + " is no group");
        return submit(std::make_unique<PolyphonizeCommand>(context, shown, group, settings), bindTo);
    }
    if (verb == "unpolyphonize") {
        auto* container = dynamic_cast<PolyphonicVorbel*>(found);
        if (words.size() != 2 || !container)
            return fail("unpolyphonize wants a polyphonic container");
        return submit(std::make_unique<UnPolyphonizeCommand>(context, shown, container), bindTo);
    }
    if (verb == "adapt") {
        auto* group = dynamic_cast<VorbelGroup*>(found);
        if (words.size() != 3 || !group)
            return fail("adapt wants a group and one-sample or a factor");
        // Mode 0 with factor 1.0 stands for "one-sample"; a number selects mode 1, so "adapt UID
        // 0.5" submits mode 1 and factor 0.5.
        std::int32_t mode = 0;
        double factor = 1.0;
        if (words[2] != "one-sample") {
            const char* end = words[2].data() + words[2].size();
            const auto result = std::from_chars(words[2].data(), end, factor);
            // from_chars also reads "inf" and "nan", hence the isfinite test beside the one for
            // zero and negative factors.
            if (result.ec != std::errc() || result.ptr != end || !std::isfinite(factor) || factor <= 0.0)
                return fail("bad factor " + words[2]);
            mode = 1;
        }
        return submit(std::make_unique<DSPAdaptCommand>(shown, group, context, mode, factor), bindTo);
    }
    if (verb == "unadapt") {
        auto* adapter = dynamic_cast<DSPAdapter*>(found);
        if (words.size() != 2 || !adapter)
            return fail("unadapt wants a DSP adapter");
        // Mode and multiplier are read from the adapter before the command is submitted, coded as
        // in adapt: 1 for rate mode, otherwise 0.
        return submit(std::make_unique<DSPUnAdaptCommand>(shown, adapter, context, adapter->isRateMode() ? 1 : 0,
                                                          adapter->getSampleRateMultiplier()),
                      bindTo);
    }
    // properties
    auto* group = dynamic_cast<VorbelGroup*>(found);
    if (!group)
        return fail(target + " is no group");
    // The answer is left in dialogs_ before the command is submitted, so that it is waiting when a
    // dialog asks. If the keys are refused, nothing is submitted.
    if (words.size() == 3 && words[2] == "cancel") {
        dialogs_.cancelNext();
    } else {
        std::map<std::string, std::string> values;
        std::string problem;
        if (!keys(words, 2, values))
            return false;
        if (!dialogs_.answer(values, problem))
            return fail(problem);
    }
    return submit(std::make_unique<EditGroupCommand>(group, context), bindTo);
}

} // namespace kestro
