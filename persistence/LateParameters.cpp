/*
 * Settings are parked by parameter id in ordered maps and later replayed on the ParameterSource
 * the caller passes. Each map is filled and replayed on its own, so an id may have a maximum
 * without a minimum or a value. Ids the source doesn't know are skipped in the replay, and the
 * last step decides whether their entries are dropped or wait.
 */
#include "persistence/LateParameters.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <iterator>

namespace kestro {

LateParameters::~LateParameters() { clearLateParameters(); }

void LateParameters::addPendingValue(std::int32_t id, const std::string& text) { values_.emplace(id, text); }
void LateParameters::addUserMin(std::int32_t id, double value) { userMins_.emplace(id, value); }
void LateParameters::addUserMax(std::int32_t id, double value) { userMaxs_.emplace(id, value); }
void LateParameters::addLockedForRandom(std::int32_t id, bool locked) { locked_.emplace(id, locked); }
void LateParameters::addMutationFactor(std::int32_t id, double factor) { mutationFactors_.emplace(id, factor); }

void LateParameters::applyLateParameters(ParameterSource& source, bool withValues, bool keepMissing) {
    // The minimum twice: a new minimum above the old maximum is refused
    // until the maximum has moved.
    for (const auto& [id, value] : userMins_)
        if (Parameter* p = source.getParameter(id))
            p->setUserMin(value);
    for (const auto& [id, value] : userMaxs_)
        if (Parameter* p = source.getParameter(id))
            p->setUserMax(value);
    // With an old range of 0 to 1 and late bounds 5 and 10, the first pass fails on 5, the maximum
    // moves to 10, and this pass gets 5 in.
    for (const auto& [id, value] : userMins_)
        if (Parameter* p = source.getParameter(id))
            p->setUserMin(value);
    // Values follow the bounds, so setValue runs with the new user range in place.
    if (withValues)
        for (const auto& [id, text] : values_)
            if (Parameter* p = source.getParameter(id)) {
                p->setValue(text);
                source.fireParameterUpdate(p, true);
            }
    for (const auto& [id, value] : locked_)
        if (Parameter* p = source.getParameter(id))
            p->setLockedForRandom(value);
    for (const auto& [id, value] : mutationFactors_)
        if (Parameter* p = source.getParameter(id))
            p->setMutationFactor(value);
    // Clearing also discards value texts that were not applied because withValues was false.
    if (!keepMissing) {
        clearLateParameters();
        return;
    }
    auto dropApplied = [&source](auto& map) {
        // erase returns the next iterator, as the erased one is no longer valid.
        for (auto it = map.begin(); it != map.end();)
            it = source.getParameter(it->first) ? map.erase(it) : std::next(it);
    };
    dropApplied(userMins_);
    dropApplied(userMaxs_);
    dropApplied(locked_);
    dropApplied(mutationFactors_);
    dropApplied(values_);
}

void LateParameters::clearLateParameters() {
    userMins_.clear();
    userMaxs_.clear();
    locked_.clear();
    mutationFactors_.clear();
    values_.clear();
}

bool LateParameters::hasLateParameters() const {
    return !userMins_.empty() || !userMaxs_.empty() || !locked_.empty() || !mutationFactors_.empty() ||
           !values_.empty();
}

} // namespace kestro
