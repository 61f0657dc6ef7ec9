#pragma once

#include <cstdint>

namespace kestro {

// Sleep and wake messages of the system, in the numbering the power callback
// expects.
inline constexpr std::uint32_t kIOMessageCanSystemSleep = 0xe0000270;
inline constexpr std::uint32_t kIOMessageSystemWillSleep = 0xe0000280;
inline constexpr std::uint32_t kIOMessageSystemHasPoweredOn = 0xe0000300;

// The process's registration for system power messages. This system has no
// source of such messages, so registering only keeps the callback; tests
// deliver messages through deliverForTests. Main thread only.
class PowerNotifier {
public:
    using Callback = void (*)(void* context, std::uint32_t messageType, std::intptr_t argument);

    // Keeps the callback; true when the registration holds (the root power
    // port is valid). A second call replaces the callback.
    static bool registerForSystemPower(Callback callback, void* context);
    // Forgets the callback; nothing when none is registered.
    static void deregister();
    static bool isRegistered();

    // Lets a pending sleep go ahead. argument: the message's argument.
    static void allowPowerChange(std::intptr_t argument);
    // How many times allowPowerChange ran since the last reset.
    static std::uint32_t allowCount();

    // Tests: calls the registered callback as the system would; false when
    // none is registered.
    static bool deliverForTests(std::uint32_t messageType, std::intptr_t argument);
    static void resetForTests();
};

} // namespace kestro
