#pragma once

#include <cstdint>

namespace kestro {

// The system power callback registered at start-up: lets the system sleep,
// logs sleep and wake, and rebuilds the HID devices after a wake. Main
// thread (the main run loop). context is unused.
void onSystemPowerMessage(void* context, std::uint32_t messageType, std::intptr_t argument);

} // namespace kestro
