#include "modules/values/ShuffledList.h"

#include "engine/module/OSCParameterMethod.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/threads/MutexOLD.h"
#include "modules/values/ShuffleGenerator.h"
#include "modules/values/ValueListText.h"

namespace kestro {

void ShuffledList::reshuffle() {
    shuffled_ = values_;
    ShuffleGenerator::shuffle(shuffled_);
}

bool ShuffledList::repairShuffled() {
    if (!useShuffled_ || shuffled_.size() == values_.size())
        return false;
    reshuffle();
    return true;
}

namespace value_lists {

void publishShuffled(Vorbel& owner, Parameter* shuffledVersion, const std::vector<double>& shuffled) {
    if (!shuffledVersion)
        return;
    owner.setParameter(shuffledVersion, value_list_text::format(shuffled));
    owner.fireParameterUpdate(shuffledVersion, true);
}

void useShuffledChanged(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion, bool on,
                        const std::function<void()>& alsoLocked) {
    mutex.lock();
    lists.setUseShuffled(on);
    if (on && lists.shuffled().empty()) {
        lists.reshuffle();
        publishShuffled(owner, shuffledVersion, lists.shuffled());
    } else if (!on) {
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

void shufflePressed(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion) {
    mutex.lock();
    if (lists.usesShuffled()) {
        lists.reshuffle();
        publishShuffled(owner, shuffledVersion, lists.shuffled());
    }
    mutex.unlock();
}

bool handleValueListSet(Vorbel& owner, Parameter* valuesParameter, const std::string& address,
                        const std::vector<OSCArgument>& arguments) {
    if (lastAddressPart(address) != kValueListSet)
        return false;
    std::string text;
    if (!arguments.empty() && arguments[0].type == OSCArgument::String)
        text = arguments[0].stringValue;
    owner.setParameter(valuesParameter, text);
    owner.fireParameterUpdate(valuesParameter, true);
    return true;
}

} // namespace value_lists

} // namespace kestro
