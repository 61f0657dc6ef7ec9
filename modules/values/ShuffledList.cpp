#include "modules/values/ShuffledList.h"

#include "engine/module/OSCParameterMethod.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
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
