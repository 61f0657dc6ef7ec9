#pragma once

#include <string>
#include <vector>

namespace kestro::auhost {

// Output files of one command that appear together or not at all: each is
// written in full beside its name first, and only when every one of them
// (and the WAV) is complete are they renamed over their names. Files never
// committed are removed, so a command that fails keeps the files there
// before.
class StagedFiles {
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles();

    // False with "cannot write PATH" in error; nothing of path changes.
    bool stage(const std::string& path, const std::string& text, std::string& error);
    // Renames every staged file over its name, in the order staged.
    bool commit(std::string& error);

private:
    struct Staged {
        std::string path;
        std::string target;
        std::string temporary;
    };
    std::vector<Staged> staged_;
};

} // namespace kestro::auhost
