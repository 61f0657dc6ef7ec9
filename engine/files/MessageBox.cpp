#include "engine/files/MessageBox.h"

#include "platform/log/TraceLog.h"

#include <atomic>

namespace kestro {

namespace {

// Errors are already in the log by the time a presenter sees them, so only
// the other kinds need a line here.
class HeadlessPresenter : public MessagePresenter {
public:
    void present(const std::string& text, int kind) override {
        if (kind != MessageError)
            TraceLog::infof("Message: %s", text.c_str());
    }
};

HeadlessPresenter headless;
std::atomic<MessagePresenter*> installed{nullptr};

} // namespace

void MessagePresenter::install(MessagePresenter* presenter) { installed.store(presenter); }

MessagePresenter& MessagePresenter::current() {
    MessagePresenter* p = installed.load();
    return p ? *p : headless;
}

void showMessage(const std::string& text, int kind) {
    if (kind == MessageError)
        TraceLog::error(text);
    MessagePresenter::current().present(text, kind);
}

} // namespace kestro
