/*
 * Holds one callback with its context in file-level variables; registering overwrites both, and
 * delivery hands the stored context back as the callback's first argument.
 */
#include "platform/power/PowerNotifier.h"

namespace kestro {

namespace {
PowerNotifier::Callback gCallback = nullptr;
void* gContext = nullptr;
std::uint32_t gAllowCount = 0;
} // namespace

bool PowerNotifier::registerForSystemPower(Callback callback, void* context) {
    gCallback = callback;
    gContext = context;
    // A null callback is stored as well, so registering null leaves nothing registered and answers
    // false.
    return callback != nullptr;
}

void PowerNotifier::deregister() {
    gCallback = nullptr;
    gContext = nullptr;
}

bool PowerNotifier::isRegistered() { return gCallback != nullptr; }

void PowerNotifier::allowPowerChange(std::intptr_t) { ++gAllowCount; }

std::uint32_t PowerNotifier::allowCount() { return gAllowCount; }

bool PowerNotifier::deliverForTests(std::uint32_t messageType, std::intptr_t argument) {
    if (!gCallback)
        return false;
    gCallback(gContext, messageType, argument);
    return true;
}

void PowerNotifier::resetForTests() {
    // Deregistering leaves the count alone, so it is cleared separately.
    deregister();
    gAllowCount = 0;
}

} // namespace kestro
