#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kestro {

class ParameterSource;

// A module whose parameters come into being after it was read (a hosted
// plug-in that loads in init): it keeps what the layout said about each
// parameter and applies it once the parameter exists. The hosting module
// derives from it; the layout reader finds it with dynamic_cast and fills
// it for every Parameter element. The first value stored for an id in a
// map stays.
//
// GUI thread only.
class LateParameters {
public:
    virtual ~LateParameters();

    virtual void addPendingValue(std::int32_t id, const std::string& text);
    virtual void addUserMin(std::int32_t id, double value);
    virtual void addUserMax(std::int32_t id, double value);
    virtual void addLockedForRandom(std::int32_t id, bool locked);
    virtual void addMutationFactor(std::int32_t id, double factor);

    // Applies the settings to the parameters of source that exist (user
    // minimum, maximum, minimum again, with withValues the value texts set
    // and fired, locks, mutation factors), then empties every map; with
    // keepMissing the settings of ids that have no parameter yet stay for
    // a later call.
    void applyLateParameters(ParameterSource& source, bool withValues, bool keepMissing = false);
    void clearLateParameters();

    bool hasLateParameters() const;
    const std::map<std::int32_t, double>& lateUserMins() const { return userMins_; }

private:
    std::map<std::int32_t, double> userMins_;
    std::map<std::int32_t, double> userMaxs_;
    std::map<std::int32_t, bool> locked_;
    std::map<std::int32_t, double> mutationFactors_;
    std::map<std::int32_t, std::string> values_;
};

} // namespace kestro
