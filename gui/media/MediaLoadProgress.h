#pragma once

#include "engine/media/LoadProgress.h"

namespace kestro {

// The media pool's long loads in the progress box: "MediaPool loading..."
// with the file's path, the gauge up to the file's frame count. Installed
// while the toolkit runs. GUI thread.
class MediaLoadProgress : public LoadProgressMaker {
public:
    static MediaLoadProgress& instance();
    std::unique_ptr<LoadProgress> make(const std::string& path, std::int64_t frames) override;
};

} // namespace kestro
