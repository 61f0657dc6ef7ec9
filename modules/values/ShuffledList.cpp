/*
 * Keeps a shuffled copy of a value list in step with its parameters. The functions in value_lists
 * change the lists under the owner's mutex and publish each newly made order as text, so that the
 * parameter shows the order in use. Recall works the other way, taking the text back as the order.
 */
#include "modules/values/ShuffledList.h"

#include "engine/module/ParameterDecl.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/threads/MutexOLD.h"
#include "modules/values/ShuffleGenerator.h"
#include "modules/values/ValueListText.h"

#include <utility>

namespace kestro {

// Starts from the typed values and not from the previous order, so added or removed values are
// picked up.
void ShuffledList::reshuffle() {
    shuffled_ = values_;
    ShuffleGenerator::shuffle(shuffled_);
}

// Only the sizes are compared: a shuffled list of the right length is kept whatever its entries
// are. Nothing is repaired while the typed order is in use.
bool ShuffledList::repairShuffled() {
    if (!useShuffled_ || shuffled_.size() == values_.size())
        return false;
    reshuffle();
    return true;
}

namespace value_lists {

Parameter* declareShuffleParameters(Vorbel& owner, std::int32_t useShuffledId, std::int32_t shuffleId,
                                    std::int32_t shuffledVersionId) {
    declareParameter(owner, useShuffledId, FlagDecl{.name = "Use shuffled version"});
    if (Parameter* shuffle = declareParameter(owner, shuffleId, FlagDecl{.name = "Shuffle", .gui = GuiButton})) {
        shuffle->setSaveable(false);
        shuffle->setStrict(true);
    }
    Parameter* shuffled = declareParameter(
        owner, shuffledVersionId, TextDecl{.name = "Shuffled version", .gui = GuiTextArea, .exported = false});
    if (shuffled) {
        shuffled->setFlagB(true);
        shuffled->setEditable(false);
    }
    return shuffled;
}

void publishShuffled(Vorbel& owner, Parameter* shuffledVersion, const std::vector<double>& shuffled) {
    // The declaration can yield no parameter, so publishing without one does nothing.
    if (!shuffledVersion)
        return;
    owner.setParameter(shuffledVersion, value_list_text::format(shuffled));
    owner.fireParameterUpdate(shuffledVersion, true);
}

void useShuffledChanged(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion, bool on,
                        const std::function<void()>& alsoLocked) {
    mutex.lock();
    lists.setUseShuffled(on);
    // Only an empty list is shuffled here, so switching on again while already on keeps the
    // current order.
    if (on && lists.shuffled().empty()) {
        lists.reshuffle();
        publishShuffled(owner, shuffledVersion, lists.shuffled());
    } else if (!on) {
        // Emptying the list is also what makes the next switch to on draw a new order.
        lists.clearShuffled();
    }
    if (alsoLocked)
        alsoLocked();
    mutex.unlock();
    if (!on && shuffledVersion) {
        owner.setParameter(shuffledVersion, std::string());
        owner.fireParameterUpdate(shuffledVersion, true);
    }
}

void restoreRecalledOrder(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion,
                          const std::function<void()>& alsoLocked) {
    if (!shuffledVersion)
        return;
    const std::string text = shuffledVersion->getStringValue();
    // Parsed before the lock is taken, which keeps that work out of the time the render thread may
    // find the list locked.
    std::vector<double> recalled = value_list_text::parse(text);
    mutex.lock();
    // Compared as text: taking the list's own text back would round the
    // order in use to the six digits the text keeps.
    if (lists.usesShuffled() && text != value_list_text::format(lists.shuffled())) {
        lists.setShuffled(std::move(recalled));
        // If the values number four and the recalled text holds three, the recalled order is
        // replaced by a new shuffle of all four, and the text is published again to match.
        if (lists.repairShuffled())
            publishShuffled(owner, shuffledVersion, lists.shuffled());
        if (alsoLocked)
            alsoLocked();
    }
    mutex.unlock();
}

void shufflePressed(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion) {
    mutex.lock();
    // Checked under the lock; while the typed order is in use, a press draws nothing from the
    // shared generator.
    if (lists.usesShuffled()) {
        lists.reshuffle();
        publishShuffled(owner, shuffledVersion, lists.shuffled());
    }
    mutex.unlock();
}

void setValueList(Vorbel& owner, Parameter* valuesParameter, const std::vector<OSCArgument>& arguments) {
    std::string text;
    // The empty check must come first, as it guards the access to arguments[0]. Further arguments
    // are ignored.
    if (!arguments.empty() && arguments[0].type == OSCArgument::String)
        text = arguments[0].stringValue;
    owner.setParameter(valuesParameter, text);
    owner.fireParameterUpdate(valuesParameter, true);
}

} // namespace value_lists

} // namespace kestro
