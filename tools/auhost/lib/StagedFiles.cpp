/*
 * Writes several files in two phases. stage() puts each text into a temporary file next to its
 * target, and commit() then moves them over the targets, so a text that cannot be written is found
 * before a target changes. Whatever was staged but not committed is removed by the destructor.
 */
#include "tools/auhost/lib/StagedFiles.h"

#include "platform/files/SafeFiles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kestro::auhost {

StagedFiles::~StagedFiles() {
    for (const Staged& s : staged_)
        removeFile(s.temporary);
}

bool StagedFiles::stage(const std::string& path, const std::string& text, std::string& error) {
    Staged s{path, resolveSaveTarget(path), {}};
    // A folder takes no rename over it, which would fail only at commit.
    std::error_code ignored;
    if (std::filesystem::is_directory(s.target, ignored)) {
        error = "cannot write " + path;
        return false;
    }
    s.temporary = createFileBeside(s.target, this);
    std::FILE* file = s.temporary.empty() ? nullptr : std::fopen(s.temporary.c_str(), "wb");
    bool good = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed even after a failed write. fclose flushes the last buffered bytes, so its result
    // counts as part of the write.
    if (file)
        good = std::fclose(file) == 0 && good;
    good = good && syncFile(s.temporary);
    if (!good) {
        removeFile(s.temporary);
        error = "cannot write " + path;
        return false;
    }
    staged_.push_back(std::move(s));
    return true;
}

bool StagedFiles::commit(std::string& error) {
    bool good = true;
    // One failure does not stop the rest: the remaining files are still replaced, those already
    // replaced stay so, and error names the first that failed.
    for (const Staged& s : staged_) {
        if (replaceFile(s.temporary, s.target))
            continue;
        removeFile(s.temporary);
        if (good)
            error = "cannot write " + s.path;
        good = false;
    }
    // Empties the list so that the destructor has nothing left to remove.
    staged_.clear();
    return good;
}

} // namespace kestro::auhost
