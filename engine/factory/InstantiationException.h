#pragma once

#include <exception>
#include <string>

namespace kestro {

// Thrown when a module may not be created (offline rendering, a second
// host-device module). The thrower has already deleted the module; every
// caller of module creation catches it and reports what().
class InstantiationException : public std::exception {
public:
    explicit InstantiationException(std::string message) : message(std::move(message)) {}
    ~InstantiationException() override;

    const char* what() const noexcept override { return message.c_str(); }

    std::string message;  // shown to the user as it stands
};

} // namespace kestro
