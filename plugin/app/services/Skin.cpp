/*
 * Finds skins on disk and turns the chosen one into colours, cable stipples, spacings, image paths
 * and font paths. The folder lists are shared by the whole process and must be set before a Skin
 * is constructed, because the constructor scans them at once. load then reads the default skin's
 * text into a key and value map, lays the chosen skin's text over it and hands the result to
 * apply, which fills the fields. Skins, unreadable files and fonts each have a fallback, so load
 * returns false only when no usable skin text can be read.
 */
#include "plugin/app/services/Skin.h"

#include "engine/files/FileUtils.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace kestro {

namespace {

// Process-wide settings with no lock around them, so setting them while another thread builds a
// Skin or looks for a font would be a data race.
std::string skinResourcesFolder;
std::vector<std::string> skinSupportFolders;
std::vector<std::string> skinFontFolders;

// Indexed by kind. apply builds its keys from these words, such as "cable.midi.color", so changing
// a word here stops existing skin files from matching.
const char* const kKindNames[Skin::kKindCount] = {"sample", "midi", "frequency", "magnitude", "discrete"};
// cableStipples has MIDI first.
const int kStippleSlot[Skin::kKindCount] = {1, 0, 2, 3, 4};
// Tried in this order after the font a skin names itself.
const char* const kFontFallbacks[] = {"Helvetica.dfont", "Helvetica.ttc", "Courier.dfont", "Geneva.dfont",
                                      "Times.dfont",     "Arial.ttf",     "DejaVuSans.ttf"};
constexpr char kBundleFont[] = "DejaVuSans.ttf";

// Line ends are not in the set because readSkinText has already split on them. Text made only of
// blanks comes back empty.
std::string trimmedSkinText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\f\v");
    return text.substr(first, last - first + 1);
}

// A skin is a short list of keys and values.
constexpr std::uint64_t kMaxSkinFileSize = 1u << 20;

// The limit is 1048576 bytes. load treats false as an unreadable skin and turns to the default
// one.
bool readSkinFile(const std::string& path, std::string& text) {
    return readWholeFile(path, text, kMaxSkinFileSize);
}

// The order matters to findFont, where a later folder overrides an earlier one, so the home folder
// goes last. An unset or empty HOME adds nothing; otherwise an empty one would yield a path
// starting at the root.
std::vector<std::string> defaultSkinFontFolders() {
    std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.local/share/fonts");
    return folders;
}

} // namespace

// The constructor reads both values, so a change here does not rescan a Skin that already exists.
void Skin::setFolders(const std::string& resources, const std::vector<std::string>& support) {
    skinResourcesFolder = resources;
    skinSupportFolders = support;
}

const std::string& Skin::resourcesFolder() { return skinResourcesFolder; }

const std::vector<std::string>& Skin::supportFolders() { return skinSupportFolders; }

// Unlike setFolders this affects existing skins too, since findFont reads the list on each call.
// An empty list brings back the default folders.
void Skin::setFontFolders(const std::vector<std::string>& folders) { skinFontFolders = folders; }

// Sets defaults and scans, but reads no skin file; the remaining fields are filled by load.
Skin::Skin() : resources_(skinResourcesFolder), support_(skinSupportFolders) {
    // Skins written before the discrete kind have no keys for it.
    cableColours[kDiscrete] = {0.1f, 0.5f, 0.1f, 1.0f};
    cableSelectedColours[kDiscrete] = {0.1f, 0.8f, 0.1f, 1.0f};
    cableHoverColours[kDiscrete] = {0.5f, 0.6f, 0.1f, 1.0f};
    connectorColours[kDiscrete] = {0.1f, 0.5f, 0.1f, 1.0f};
    connectorSelectedColours[kDiscrete] = {0.1f, 0.8f, 0.1f, 1.0f};
    connectorHoverColours[kDiscrete] = {0.1f, 0.6f, 0.1f, 1.0f};
    scan();
}

// Records for each skin name which base folder holds it: 0 to 2 for a support folder, -1 for the
// resources. Later scans overwrite earlier ones, so going from 2 down to 0 and then to the
// resources sets the priority. A skin "dark" in support folders 2 and 0 ends with index 0, and one
// in the resources beats both. Empty or absent support entries are skipped.
void Skin::scan() {
    auto scanFolder = [this](const std::string& base, std::int32_t index) {
        std::set<std::string> files; // ascending path order
        findFilesByExtension(base + "/Skins", "skin", files, true);
        for (const std::string& file : files) {
            std::string folder, skinName;
            getParentFolder(file, folder);
            getFileName(folder, skinName, false);
            skinFolders[skinName] = index;
            // Only the resources can supply the default skin; a folder named "default" among the
            // support folders does not change these two paths.
            if (index == -1 && skinName == "default") {
                defaultSkinFolder = folder;
                defaultSkinFile = file;
            }
        }
    };
    for (int index = 2; index >= 0; --index)
        if (index < static_cast<int>(support_.size()) && !support_[static_cast<std::size_t>(index)].empty())
            scanFolder(support_[static_cast<std::size_t>(index)], index);
    if (!resources_.empty())
        scanFolder(resources_, -1);
}

// Adds to values without clearing it, and a repeated key takes the last value. load depends on
// this to lay the chosen skin over the default one.
void Skin::readSkinText(const std::string& text, std::map<std::string, std::string>& values,
                        bool windowBackgrounds) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Moving past the end stops the loop after a last line that has no line break.
        if (end == std::string::npos)
            start = text.size() + 1;
        else
            start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        // A comment needs its # in the first column, as the line is not trimmed before this test.
        if (line.empty() || line[0] == '#')
            continue;
        // Splitting at the first '=' lets a value contain further ones: "a=b=c" gives the key a
        // and the value "b=c".
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trimmedSkinText(line.substr(0, eq));
        if (!windowBackgrounds &&
            (key == "vorbel.window.background.color" || key == "application.window.background.color"))
            continue;
        values[key] = trimmedSkinText(line.substr(eq + 1));
    }
}

// Reads up to four comma-separated numbers and scales them by 1/255, without limiting them to
// 0..255. Missing parts repeat the last one read, so "255" gives 1 for all four. A part without
// digits counts as 0, and anything after the fourth is ignored.
SkinColour Skin::parseColour(const std::string& text) {
    constexpr float kStep = 0.003921569f;
    float parts[4] = {0, 0, 0, 0};
    std::size_t from = 0;
    int read = 0;
    while (read < 4) {
        parts[read++] = static_cast<float>(std::strtol(text.c_str() + from, nullptr, 10)) * kStep;
        const auto comma = text.find(',', from);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    for (int i = read; i < 4; ++i)
        parts[i] = parts[read - 1];
    return {parts[0], parts[1], parts[2], parts[3]};
}

// The names must match exactly, including case. Any other text, an empty one included, gives all
// sixteen bits set, an unbroken line.
std::uint16_t Skin::parseStipple(const std::string& text) {
    if (text == "DOTTED")
        return 0x0101;
    if (text == "DASHED")
        return 0x00FF;
    if (text == "DASH_DOT_DASH")
        return 0x1C47;
    return 0xFFFF;
}

// Maps a flat index to a field of this object; the pointer is valid only as long as the Skin. The
// order is a contract with callers that use plain numbers, so entries must not be moved. The
// discrete kind sits at the very end, which leaves the earlier numbers as they are.
const SkinColour* Skin::colourField(int index) const {
    static constexpr int kCableKinds = 4; // the first table rows leave the discrete kind to the end
    if (index >= 0 && index < 12) {
        // Three runs of four: 0 to 3 normal, 4 to 7 selected, 8 to 11 hover. Index 5 gives row 1
        // of cableSelectedColours.
        const auto& table = index < 4 ? cableColours : index < 8 ? cableSelectedColours : cableHoverColours;
        return &table[static_cast<std::size_t>(index % kCableKinds)];
    }
    const SkinColour* singles[] = {&bodyHoverColour,  &bodySelectedColour, &backgroundColour, &defectiveColour,
                                   &bodyFontColour,   &bodyTopColour,      &bodyBottomColour, &buttonUpColour,
                                   &buttonDownColour, &barColour,          &windowBackgroundColour,
                                   &applicationBackgroundColour};
    // The range has to match the length of the array above, twelve entries for 12 to 23; likewise
    // thirteen for 36 to 48 below.
    if (index >= 12 && index <= 23)
        return singles[index - 12];
    if (index >= 24 && index <= 35) {
        // Same layout as the cables, shifted by 24: index 30 becomes 6 and gives row 2 of
        // connectorSelectedColours.
        const int i = index - 24;
        const auto& table = i < 4 ? connectorColours : i < 8 ? connectorSelectedColours : connectorHoverColours;
        return &table[static_cast<std::size_t>(i % kCableKinds)];
    }
    const SkinColour* tail[] = {&radarFontColour,      &statusActiveFontColour,
                                &statusInactiveFontColour, &radarBoxColour,
                                &radarContentColour,   &selectionBoxColour,
                                &outlineColour,        &connectorColours[kDiscrete],
                                &connectorSelectedColours[kDiscrete], &connectorHoverColours[kDiscrete],
                                &cableColours[kDiscrete], &cableSelectedColours[kDiscrete],
                                &cableHoverColours[kDiscrete]};
    if (index >= 36 && index <= 48)
        return tail[index - 36];
    return nullptr;
}

// An index outside 0..48 gives kNotSetColour instead of a null pointer to check.
SkinColour Skin::colourAt(int index) const {
    const SkinColour* colour = colourField(index);
    return colour ? *colour : kNotSetColour;
}

// The candidate order outranks the folder order: the first name found in any folder is returned,
// and later names are not looked for. Empty when nothing is found.
std::string Skin::findFont(const std::vector<std::string>& candidates) const {
    const std::vector<std::string> folders = skinFontFolders.empty() ? defaultSkinFontFolders() : skinFontFolders;
    for (const std::string& candidate : candidates) {
        std::string found;
        // Later folders win: the user's copy over the local and the system's.
        for (const std::string& folder : folders) {
            // Within one folder the first hit in path order is taken, so the result does not
            // depend on the order in which the disk lists files.
            std::set<std::string> hits;
            findFilesByExtension(folder, candidate, hits, true);
            if (!hits.empty())
                found = *hits.begin();
        }
        if (!found.empty())
            return found;
    }
    return {};
}

// The fallback path is returned without a test, so the caller may get a path to a file that does
// not exist.
std::string Skin::imagePath(const std::string& value) const {
    const std::string inSkin = skinFolder + "/" + value;
    return fileExists(inSkin) ? inSkin : defaultSkinFolder + "/" + value;
}

// Empty when there is no resources folder or the file is not in it; callers treat that as no font
// at all.
std::string Skin::bundleFontPath() const {
    const std::string path = resources_ + "/images/" + kBundleFont;
    return !resources_.empty() && fileExists(path) ? path : std::string();
}

// Fills the fields from the merged map. A colour, stipple or button image whose key is absent
// keeps the value it had, while spacings and descriptive texts go back to their fallbacks.
void Skin::apply(const std::map<std::string, std::string>& values) {
    auto value = [&values](const std::string& key) -> const std::string* {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    auto colour = [&](const std::string& key, SkinColour& field) {
        if (const std::string* text = value(key))
            field = parseColour(*text);
    };
    for (int kind = 0; kind < kKindCount; ++kind) {
        const std::string k = kKindNames[kind];
        const auto i = static_cast<std::size_t>(kind);
        colour("cable." + k + ".color", cableColours[i]);
        colour("cable." + k + ".color.selected", cableSelectedColours[i]);
        colour("cable." + k + ".color.hover", cableHoverColours[i]);
        colour("connector." + k + ".color", connectorColours[i]);
        colour("connector." + k + ".color.selected", connectorSelectedColours[i]);
        colour("connector." + k + ".color.hover", connectorHoverColours[i]);
    }
    const std::pair<const char*, SkinColour*> singles[] = {
        {"kbutton.color.down", &buttonDownColour},
        {"kbutton.color.up", &buttonUpColour},
        {"kbar.color", &barColour},
        {"body.color.hover", &bodyHoverColour},
        {"body.color.selected", &bodySelectedColour},
        {"body.color.top", &bodyTopColour},
        {"body.color.bottom", &bodyBottomColour},
        {"background.color", &backgroundColour},
        {"body.font.color", &bodyFontColour},
        {"defective.color", &defectiveColour},
        {"radar.font.color", &radarFontColour},
        {"body.status.active.font.color", &statusActiveFontColour},
        {"body.status.inactive.font.color", &statusInactiveFontColour},
        {"radar.box.color", &radarBoxColour},
        {"radar.content.color", &radarContentColour},
        {"selectionbox.color", &selectionBoxColour},
        {"outline.color", &outlineColour}};
    for (const auto& [key, field] : singles)
        colour(key, *field);
    // Reset first, because load leaves these two keys out of the default skin's values. Without
    // the reset, a skin that does not set them would keep the backgrounds of the skin loaded
    // before it.
    windowBackgroundColour = kNotSetColour;
    applicationBackgroundColour = kNotSetColour;
    colour("vorbel.window.background.color", windowBackgroundColour);
    colour("application.window.background.color", applicationBackgroundColour);

    for (int kind = 0; kind < kKindCount; ++kind)
        if (const std::string* text = value(std::string("cable.") + kKindNames[kind] + ".stipple"))
            cableStipples[static_cast<std::size_t>(kStippleSlot[kind])] = parseStipple(*text);

    // Only a missing key gives the fallback; a value that does not start with a number reads as 0.
    auto whole = [&](const char* key, unsigned long fallback) {
        const std::string* text = value(key);
        return text ? std::strtoul(text->c_str(), nullptr, 10) : fallback;
    };
    connectorInSpacing = static_cast<std::uint32_t>(whole("connector.in.spacing", 8));
    connectorOutSpacing = static_cast<std::uint32_t>(whole("connector.out.spacing", 8));
    connectorHoverDelta = static_cast<std::uint16_t>(whole("connector.hover.delta", 0));
    auto text = [&](const char* key, const char* fallback) {
        const std::string* found = value(key);
        return found ? *found : std::string(fallback);
    };
    name = text("name", "Unknown Skin");
    author = text("author", "Unknown Skinner");
    authorUrl = text("author.url", "");
    description = text("description", "No description provided");

    if (const std::string* up = value("kbutton.up"))
        buttonUpImagePath = imagePath(*up);
    if (const std::string* down = value("kbutton.down"))
        buttonDownImagePath = imagePath(*down);

    // Puts the skin's own font, if it names one, ahead of the general fallbacks, so findFont
    // prefers it.
    auto font = [&](const char* key) {
        std::vector<std::string> candidates;
        if (const std::string* named = value(key))
            candidates.push_back(*named);
        candidates.insert(candidates.end(), std::begin(kFontFallbacks), std::end(kFontFallbacks));
        return findFont(candidates);
    };
    bodyFontPath = font("font.body.normal.mac");
    stateFontPath = font("font.body.state.mac");
    hudFontPath = font("font.HUD.mac");
    // The group font is looked up alone, without the general fallbacks; when it is not found, the
    // bundle's font comes next.
    if (const std::string* group = value("font.body.groups.mac"))
        groupFontPath = findFont({*group});
    if (groupFontPath.empty())
        groupFontPath = bundleFontPath();
    // A missing font must not end the host's process: the bundle's font
    // stands in for it.
    for (std::string* path : {&bodyFontPath, &stateFontPath, &hudFontPath}) {
        // The path can still be empty after this when the bundle has no font either; the log then
        // says "(none)".
        if (path->empty()) {
            *path = bundleFontPath();
            TraceLog::error(kFontFallbackMessage + (path->empty() ? std::string("(none)") : *path));
        }
    }
}

// Loads skinName, or the default skin when the name is unknown, its file is missing or it cannot
// be read. The default skin's file must be readable as well, since it supplies each key the chosen
// one leaves out.
bool Skin::load(const std::string& skinName) {
    TraceLog::info("Skin::load " + skinName);
    std::string chosen = skinName;
    std::int32_t index = -1;
    if (const auto it = skinFolders.find(skinName); it != skinFolders.end())
        index = it->second;
    else
        chosen = "default";
    // Empty when scan met no default skin in the resources. The usual location is assumed then,
    // and reading it below decides whether load can succeed.
    if (defaultSkinFile.empty()) {
        TraceLog::error("_defaultSkin is empty?!");
        defaultSkinFile = resources_ + "/Skins/default/skin";
        TraceLog::info("_defaultSkin is now: " + defaultSkinFile);
    }
    if (defaultSkinFolder.empty()) {
        TraceLog::error("_defaultPath is empty?!");
        defaultSkinFolder = resources_ + "/Skins/default";
        TraceLog::info("_defaultPath is now: " + defaultSkinFolder);
    }
    const std::string base = index == -1 ? resources_
                             : index < static_cast<std::int32_t>(support_.size())
                                 ? support_[static_cast<std::size_t>(index)]
                                 : std::string();
    std::string skinPath = base + "/Skins/" + chosen + "/skin";
    TraceLog::info("Skin::load skinPath " + skinPath);
    if (!fileExists(skinPath)) {
        TraceLog::error("Skin::load file doesn't exists, reverting to default");
        skinPath = resources_ + "/Skins/default/skin";
        TraceLog::info("Skin::load skinPath " + skinPath);
    }
    std::string chosenText, defaultText;
    if (!readSkinFile(skinPath, chosenText)) {
        TraceLog::error("Can't read Skin: " + skinPath);
        // A skin that is there but unreadable (a device, a huge file) is
        // treated like a missing one.
        const std::string fallback = resources_ + "/Skins/default/skin";
        // When the path that failed is already the default one, a second read is not tried.
        if (skinPath == fallback || !readSkinFile(fallback, chosenText))
            return false;
        skinPath = fallback;
        TraceLog::info("Skin::load skinPath " + skinPath);
    }
    TraceLog::info("Reading Skin: " + skinPath);
    // Must come before apply, where imagePath looks in skinFolder first.
    getParentFolder(skinPath, skinFolder);
    if (!readSkinFile(defaultSkinFile, defaultText)) {
        TraceLog::error("Can't read default Skin: " + defaultSkinFile);
        return false;
    }
    TraceLog::info("Reading default Skin: " + defaultSkinFile);
    // The order of the two reads makes the chosen skin win: if the default says kbar.color=10 and
    // the chosen one kbar.color=20, 20 stays. For the default skin itself one read is enough, and
    // its window backgrounds are then kept.
    const bool isDefault = skinPath == defaultSkinFile;
    std::map<std::string, std::string> values;
    // A window background must come from the chosen skin itself.
    readSkinText(defaultText, values, isDefault);
    if (!isDefault)
        readSkinText(chosenText, values, true);
    // Tested with count first, since operator[] alone would insert an empty entry. Both names are
    // stored as written in the skin, without going through imagePath.
    muteImage = values.count("mute.image") ? values["mute.image"] : std::string();
    passthroughImage = values.count("passthrough.image") ? values["passthrough.image"] : std::string();
    apply(values);
    return true;
}

// Appends to names without clearing it. A skin present in several folders is listed once.
void Skin::getSkinNames(std::vector<std::string>& names) const {
    for (const auto& entry : skinFolders)
        names.push_back(entry.first);
}

} // namespace kestro
