#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// A module whose parameters come into being after it was read (a hosted
// plug-in that loads in the background): it keeps what the layout said
// about each parameter and applies it once the parameter exists. The
// hosting module derives from it; the layout reader finds it with
// dynamic_cast.
//
// GUI thread only.
class LateParameters {
public:
    virtual ~LateParameters() = default;

    // A pending value already stored for the id wins.
    virtual void addPendingValue(std::int32_t id, const std::string& text) = 0;
    virtual void addUserMin(std::int32_t id, double value) = 0;
    virtual void addUserMax(std::int32_t id, double value) = 0;
    virtual void addLockedForRandom(std::int32_t id, bool locked) = 0;
    virtual void addMutationFactor(std::int32_t id, double factor) = 0;
};

} // namespace kestro
