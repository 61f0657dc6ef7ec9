/*
 * Writes the message as a single log line with its kind spelled out; a kind that is neither error
 * nor information is labelled "message".
 */
#include "engine/files/HeadlessMessageBox.h"

#include "platform/log/TraceLog.h"

namespace kestro {

void HeadlessMessageBox::show(const std::string& caption, const std::string& text, int kind) {
    const char* label = kind == kMessageError         ? "error"
                        : kind == kMessageInformation ? "information"
                                                      : "message";
    TraceLog::infof("%s (%s): %s", caption.c_str(), label, text.c_str());
}

} // namespace kestro
