/*
 * Composes the About box's strings and reads the machine's memory figures. Phrases of the credits
 * pass through aboutTr one by one, while the memory lines are left untranslated. No state is kept
 * between calls: the caller takes the figures from physicalMemory and hands them to
 * aboutMemoryText.
 */
#include "gui/mainwindow/AboutText.h"

#include "plugin/app/AppGlobals.h"

#include <wx/intl.h>

#include <unistd.h>

#include <iomanip>
#include <sstream>

namespace kestro {

namespace about_text {

// A text without a translation comes back as it is; the result is UTF-8.
std::string aboutTr(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

} // namespace about_text

using namespace about_text;

std::string aboutCredits(bool sixtyFourBit) {
    // Title and version are joined before the lookup, so a translation has to match the whole
    // joined string.
    std::string text = aboutTr((std::string(kProductTitle) + " " + kProductVersion).c_str());
    text += aboutTr(" (AU version)");
    if (sixtyFourBit)
        text += aboutTr(" [64-bit processing version]");
    text += "\n\n" + aboutTr("Copyright (c) Kestro. All rights reserved.");
    text += "\n\n" + aboutTr("Technologies:");
    text += "\n" + aboutTr("- VST and ASIO technologies are trademarks of Steinberg Media Technologies GmbH.");
    text += "\n" + aboutTr("- ReWire technology is a trademark of Propellerhead Software, Stockholm, Sweden.");
    text += "\n" + aboutTr("- OpenSound Control (OSC) from CNMAT, Berkeley, California.");
    text += "\n\n" + aboutTr("Libraries:");
    text += "\n\n" + aboutTr("- formulc 2.22, A byte-compiler for mathematical functions (LGPL), by Harald Helfgott.");
    text += "\n" + aboutTr("- FreeType, by the FreeType Project.");
    text += "\n" + aboutTr("- FTGL, a font rendering library for OpenGL., by Henry Maddocks and others.");
    text += "\n" + aboutTr("- libcurl, a multiprotocol file transfer library, by Daniel Stenberg and others.");
    text += "\n" + aboutTr("- libsndfile (LGPL), by Erik de Castro Lopo.");
    text += "\n" + aboutTr("- PortAudio, Portable Real-Time Audio Library., by Ross Bencina and Phil Burk.");
    text += "\n" + aboutTr("- wxWidgets, GUI library, by Julian Smart, Vadim Zeitlin and others.");
    text += "\n\n" + aboutTr("All rights reserved.") + "\n\n";
    return text;
}

std::string aboutSkinCredit(const std::string& name, const std::string& author) {
    // Just the connecting words are translated. An empty name with author "Ann" gives "Skin:
    // Unknown Skin by Ann".
    return aboutTr("Skin: ") + (name.empty() ? "Unknown Skin" : name) + aboutTr(" by ") +
           (author.empty() ? "Unknown Skinner" : author);
}

std::string aboutMemoryText(std::uint64_t totalBytes, std::uint64_t freeBytes) {
    // Bytes in a megabyte, 1024 * 1024. The divisions below drop the remainder, so 1572864 bytes
    // print as 1.
    constexpr std::uint64_t kMega = 1048576;
    std::ostringstream out;
    out << "\nCurrent Memory footprint: \n";
    // setw holds for the next output alone, so each figure needs its own.
    out << std::setw(30) << totalBytes / kMega << " total Mbytes of physical memory.\n";
    out << std::setw(30) << freeBytes / kMega << " free Mbytes of physical memory.\n";
    out << "\n";
    return out.str();
}

bool physicalMemory(std::uint64_t& totalBytes, std::uint64_t& freeBytes) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long available = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1; it has to be caught before the casts below, which would turn
    // it into a huge unsigned number.
    if (pages < 0 || available < 0 || pageSize <= 0) {
        totalBytes = freeBytes = 0;
        return false;
    }
    // Both factors are widened first, so the product is computed in 64 bits even where long has
    // 32.
    totalBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    freeBytes = static_cast<std::uint64_t>(available) * static_cast<std::uint64_t>(pageSize);
    return true;
}

} // namespace kestro
