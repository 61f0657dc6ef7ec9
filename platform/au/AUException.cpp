/*
 * Converts between result codes and C++ exceptions in both directions.
 */
#include "platform/au/AUException.h"

#include <new>

namespace kestro::au {

void AUException::throwIfError(OSStatus status) {
    if (status != 0)
        throw AUException(status);
}

OSStatus AUException::statusOfCurrent() noexcept {
    try {
        // Rethrows the exception being handled to sort it by type; with none active, this would
        // call std::terminate.
        throw;
    } catch (const AUException& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return -108;
    } catch (std::int32_t code) {
        return code;
    } catch (std::int16_t code) {
        return code;
    } catch (...) {
        return -1;
    }
}

} // namespace kestro::au
