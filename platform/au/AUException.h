#pragma once

#include "platform/au/AUTypes.h"

#include <exception>

namespace kestro::au {

// Thrown inside the base kit where a request cannot be served; the dispatch
// turns it into its result code.
class AUException : public std::exception {
public:
    explicit AUException(OSStatus status) : status_(status) {}
    OSStatus status() const noexcept { return status_; }
    const char* what() const noexcept override { return "Audio Unit error"; }

    // Throws AUException(status) when status is not noErr.
    static void throwIfError(OSStatus status);

    // Call only inside a catch block: the result code of the exception being
    // handled. AUException -> its code; out of memory -> -108; a thrown
    // 32-bit integer -> that integer; a thrown 16-bit integer -> that value
    // widened with its sign; anything else -> -1.
    static OSStatus statusOfCurrent() noexcept;

private:
    OSStatus status_;
};

} // namespace kestro::au
