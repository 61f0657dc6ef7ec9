/*
 * Logs the missing toolkit once per instance and reports success every time.
 */
#include "platform/toolkit/HeadlessToolkit.h"

#include "platform/log/TraceLog.h"

namespace kestro {

bool HeadlessToolkit::initializeApp() {
    if (!told_) {
        told_ = true;
        TraceLog::info(kNoToolkitMessage);
    }
    return true;
}

} // namespace kestro
