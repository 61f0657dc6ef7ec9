/*
 * Provides the process-wide wxWidgets configuration, and converts type ids to entry names and
 * back. An installed configuration is reused; otherwise a file-based one is created and installed,
 * so later calls find it.
 */
#include "gui/mainwindow/ToolkitConfig.h"

#include <wx/fileconf.h>
#include <wx/filename.h>

#include <cstdio>
#include <cstdlib>

namespace kestro {

wxConfigBase* toolkitConfig() {
    // The false keeps wxWidgets from creating a default configuration of its own here.
    if (wxConfigBase* config = wxConfigBase::Get(false))
        return config;
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    else
        folder = ".";
    // The full flag also creates missing parent folders.
    wxFileName::Mkdir(wxString::FromUTF8(folder.c_str()), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString file = wxString::FromUTF8((folder + "/com.kestro.vorbel.toolkit.conf").c_str());
    auto* config = new wxFileConfig("Vorbel", "Kestro", file, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    wxConfigBase::Set(config);
    return config;
}

std::string historyKey(const std::string& typeId) {
    std::string out;
    out.reserve(typeId.size());
    for (std::size_t i = 0; i < typeId.size(); ++i) {
        const char c = typeId[i];
        // A dot counts when either neighbour is a dot, so "a..b" becomes "a%2E%2Eb" while "a.b"
        // stays as it is.
        const bool dotRun = c == '.' && ((i + 1 < typeId.size() && typeId[i + 1] == '.') ||
                                         (i > 0 && typeId[i - 1] == '.'));
        if (c == '/' || c == '\\' || c == '%' || dotRun) {
            // Room for "%", two hex digits and the terminating zero; the unsigned cast keeps bytes
            // above 127 to two digits.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string historyTypeId(const std::string& key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        // An escape needs two characters after the "%"; a cut-off one such as "%2" is copied
        // unchanged, as is "%zz", which is no hex number.
        if (key[i] == '%' && i + 2 < key.size()) {
            const std::string hex = key.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end && *end == '\0') {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}

} // namespace kestro
