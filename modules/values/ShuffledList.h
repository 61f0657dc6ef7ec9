#pragma once

#include "engine/module/OSCHandledMethod.h"
#include "engine/osc/OSCCallback.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro {

class MutexOLD;
class Parameter;
class Vorbel;

// The two lists a value list keeps, the typed values and their shuffled
// copy, and which of them is in use. The owner guards it with its own
// mutex; the render thread reads inUse() only while holding it.
class ShuffledList {
public:
    ShuffledList() {
        values_.reserve(32);
        shuffled_.reserve(32);
    }

    // Off the render thread, under the owner's lock.
    void setValues(std::vector<double> values) { values_ = std::move(values); }
    void setShuffled(std::vector<double> shuffled) { shuffled_ = std::move(shuffled); }
    void reshuffle();
    void clearShuffled() { shuffled_.clear(); }
    void setUseShuffled(bool on) { useShuffled_ = on; }
    // A shuffled list that does not hold as many entries as the values (a
    // file written elsewhere, or edited) is made anew; true when it was.
    bool repairShuffled();

    bool usesShuffled() const { return useShuffled_; }
    const std::vector<double>& values() const { return values_; }
    const std::vector<double>& shuffled() const { return shuffled_; }
    // The list the outputs read: never longer than what it holds.
    const std::vector<double>& inUse() const { return useShuffled_ ? shuffled_ : values_; }

private:
    std::vector<double> values_;
    std::vector<double> shuffled_;
    bool useShuffled_ = false;
};

namespace value_lists {

// GUI thread, in the owner's constructor: declares "Use shuffled version",
// "Shuffle" (a button, not saved) and "Shuffled version" (shown, never
// edited) at the ids given; answers the last.
Parameter* declareShuffleParameters(Vorbel& owner, std::int32_t useShuffledId, std::int32_t shuffleId,
                                    std::int32_t shuffledVersionId);

// Sets the "Shuffled version" parameter to the list's text and fires it
// (owner told). The caller may hold its list lock: the owner's reaction to
// that parameter takes none.
void publishShuffled(Vorbel& owner, Parameter* shuffledVersion, const std::vector<double>& shuffled);

// "Use shuffled version" set to on: under the lock a shuffled list is made
// when there is none (one restored at load stays); off: it is emptied, and
// after the lock "Shuffled version" is emptied and fired. alsoLocked runs
// under the lock last. Not the render thread.
void useShuffledChanged(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion, bool on,
                        const std::function<void()>& alsoLocked = {});

// After a preset recall: the recall's "Values" and "Use shuffled version"
// updates may shuffle anew before its "Shuffled version" text comes back,
// so the text becomes the order in use again (as at a load) when it is not
// the one the list holds. alsoLocked runs under the lock when it did. Not
// the render thread.
void restoreRecalledOrder(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion,
                          const std::function<void()>& alsoLocked = {});

// "Shuffle" changed, whatever its value: a new order while the shuffled
// list is in use, else nothing.
void shufflePressed(Vorbel& owner, MutexOLD& mutex, ShuffledList& lists, Parameter* shuffledVersion);

// "value_list_set", the OSC method of every module with a list of values,
// which it handles with setValueList.
inline constexpr OSCHandledMethod kValueListSet{.name = "value_list_set", .help = "Set the value list :\n[string]"};

// OSC receive thread, "value_list_set": sets "Values" to the first argument
// when it is a string, else to the empty text, and fires it.
void setValueList(Vorbel& owner, Parameter* valuesParameter, const std::vector<OSCArgument>& arguments);

} // namespace value_lists

} // namespace kestro
