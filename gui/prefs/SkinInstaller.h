#pragma once

#include <map>
#include <string>
#include <vector>

class wxWindow;

namespace kestro {

// Skins from zip archives. An archive holds one skin: either its first
// top-level folder (in entry order) holding "skin" or "SKIN", named after
// that folder, or, without folders, a top level holding that file, named
// after the archive. Only the files directly in that level are copied,
// into "<product folder>/Skins/<name>". A skin name or file name that is
// not one plain path component (empty, ".", "..", a "/" or NUL inside)
// makes the archive "not a proper skin file": nothing may land outside
// the skin's folder. Entries are copied in pieces, never whole in memory.
// GUI thread.
class SkinInstaller {
public:
    explicit SkinInstaller(wxWindow* page) : page_(page) {}

    // The whole command: file dialog, examination (errors shown), the
    // "Skins Install" dialog, the copies and the final message. Answers the
    // names installed, in name order (the page appends them to its choice).
    std::vector<std::string> run();

    // The skin an archive holds: true with its name; false shows nothing.
    static bool examine(const std::string& archive, std::string& name);
    // Each path examined in order; later archives win for one name. An
    // archive without a skin shows "<path> is not a proper skin file".
    static std::map<std::string, std::string> examineAll(const std::vector<std::string>& archives);
    // Copies the skin's files into base/Skins/name and registers the skin
    // with the Skin singleton under target (0 user, 1 local, 2 network).
    // False (logged) when a file could not be written; a file installed
    // before stays as it was then.
    static bool install(const std::string& name, const std::string& archive, const std::string& base, int target);
    // True for one plain path component.
    static bool isPlainName(const std::string& name);

private:
    wxWindow* page_;
};

} // namespace kestro
