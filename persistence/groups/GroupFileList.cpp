#include "persistence/groups/GroupFileList.h"

#include "platform/files/SafeFiles.h"
#include "platform/files/WholeFile.h"

#include <sys/stat.h>

#include <cstdio>

namespace kestro {

namespace group_file_list {

// Far more than any list of group files.
constexpr std::uint64_t kMaxListBytes = std::uint64_t{64} << 20;

void takeLine(const std::string& line, GroupFileList::Map& list) {
    const auto timeComma = line.rfind(',');
    if (timeComma == std::string::npos || timeComma == 0)
        return;
    const auto sizeComma = line.rfind(',', timeComma - 1);
    if (sizeComma == std::string::npos)
        return;
    std::string path = line.substr(0, sizeComma);
    list.emplace(std::move(path), GroupFileList::Stat(line.substr(sizeComma + 1, timeComma - sizeComma - 1),
                                                      line.substr(timeComma + 1)));
}

// A line break in a path would split its line into two wrong ones.
bool fitsOnALine(const std::string& path) { return path.find_first_of("\r\n") == std::string::npos; }

} // namespace group_file_list

bool GroupFileList::read(const std::string& file, Map& list) {
    if (file.empty())
        return false;
    std::string bytes;
    if (!readWholeFile(file, bytes, group_file_list::kMaxListBytes))
        return false;
    std::string line;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        const char c = i < bytes.size() ? bytes[i] : '\n';
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        if (!line.empty())
            group_file_list::takeLine(line, list);
        line.clear();
    }
    return true;
}

std::string GroupFileList::line(const std::string& path, const Stat& stat) {
    return path + "," + stat.first + "," + stat.second + "\n";
}

void GroupFileList::write(const std::string& file, const Map& list) {
    if (file.empty())
        return;
    std::string text;
    for (const auto& [path, stat] : list)
        if (group_file_list::fitsOnALine(path))
            text += line(path, stat);
    // Beside the file and renamed over it: a list cut short would have the
    // next start read the groups it lost as new, beside their catalogue
    // entries. The helper logs a failure.
    writeFileSafely(file, text.data(), text.size(), &text);
}

void GroupFileList::append(const std::string& file, const std::string& path, const Stat& stat) {
    if (file.empty() || !group_file_list::fitsOnALine(path))
        return;
    if (std::FILE* out = std::fopen(file.c_str(), "ab")) {
        const std::string text = line(path, stat);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

bool GroupFileList::statOf(const std::string& path, Stat& stat) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    stat.first = std::to_string(static_cast<long long>(st.st_size));
    stat.second = std::to_string(static_cast<long long>(st.st_mtime));
    return true;
}

} // namespace kestro
