/*
 * Holds the LayoutUI in use as one atomic pointer, with a headless object as the stand-by.
 * LayoutUI::get returns the installed one or, while the pointer is null, the headless one, so
 * callers get a usable reference either way.
 */
#include "persistence/LayoutUI.h"

#include "platform/log/TraceLog.h"

#include <atomic>

namespace kestro {

namespace {

class HeadlessLayoutUI : public LayoutUI {
public:
    double patchbayScaleFactor(VorbelContext*) override { return -1.0; }
    bool askYesNo(const std::string& question, const std::string& caption) override {
        TraceLog::info("No display: answering No to \"" + question + "\" (" + caption + ")");
        return false;
    }
    bool chooseFile(const std::string& title, const std::string&, const std::string&, std::string&) override {
        TraceLog::info("No display: cancelling \"" + title + "\"");
        return false;
    }
    // False with shown and geometry left as the caller set them.
    bool moduleWindow(Vorbel&, bool&, Geometry&) override { return false; }
    void setPendingNotice(VorbelContext*, const std::string& text) override {
        TraceLog::info("No display for the notice: " + text);
    }
};

HeadlessLayoutUI headless;
std::atomic<LayoutUI*> installed{nullptr};

} // namespace

// The release store pairs with the acquire load in get.
void LayoutUI::install(LayoutUI* ui) { installed.store(ui, std::memory_order_release); }

LayoutUI& LayoutUI::get() {
    LayoutUI* ui = installed.load(std::memory_order_acquire);
    return ui ? *ui : headless;
}

} // namespace kestro
