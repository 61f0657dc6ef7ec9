#include "engine/files/MessageBox.h"

#include "engine/files/HeadlessMessageBox.h"
#include "platform/log/TraceLog.h"

#include <atomic>

namespace kestro {

namespace {
HeadlessMessageBox gHeadless;
std::atomic<MessageBox*> gBox{nullptr};
} // namespace

void setMessageBox(MessageBox* box) { gBox.store(box, std::memory_order_release); }

MessageBox& messageBox() {
    MessageBox* box = gBox.load(std::memory_order_acquire);
    return box ? *box : gHeadless;
}

void showMessage(const std::string& text, int kind) {
    if (kind == kMessageError)
        TraceLog::error(text);
    messageBox().show(kMessageCaption, text, kind);
}

} // namespace kestro
