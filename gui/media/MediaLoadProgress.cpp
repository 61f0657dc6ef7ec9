/*
 * Shows a long media load in a progress dialog: make returns a BoxProgress that owns the dialog,
 * update moves its gauge, and destroying the object closes it.
 */
#include "gui/media/MediaLoadProgress.h"

#include "gui/dialogs/ProgressListenerDialog.h"

#include <wx/thread.h>

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

class BoxProgress : public LoadProgress {
public:
    BoxProgress(const std::string& path, std::int64_t frames)
        : box_(new ProgressListenerDialog("MediaPool loading...", path, gaugeValue(frames), wxPD_AUTO_HIDE)) {}
    // Deleting the box destroys its window at once.
    ~BoxProgress() override { delete box_; }
    bool update(std::int64_t framesRead) override { return box_->Update(gaugeValue(framesRead), wxString()); }

private:
    static int gaugeValue(std::int64_t frames) {
        // A count past the int range stops at the maximum instead of wrapping, so 3000000000
        // becomes 2147483647 with a 32-bit int; a negative count becomes 0.
        return static_cast<int>(std::clamp<std::int64_t>(frames, 0, std::numeric_limits<int>::max()));
    }
    ProgressListenerDialog* box_;
};

} // namespace

MediaLoadProgress& MediaLoadProgress::instance() {
    static MediaLoadProgress maker;
    return maker;
}

std::unique_ptr<LoadProgress> MediaLoadProgress::make(const std::string& path, std::int64_t frames) {
    // The box lives on the toolkit's thread only.
    if (!wxIsMainThread())
        return nullptr;
    return std::make_unique<BoxProgress>(path, frames);
}

} // namespace kestro
