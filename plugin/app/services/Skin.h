#pragma once

#include "plugin/app/services/ServiceSingleton.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// A skin colour: red, green, blue, alpha, nominally 0..1 (not clamped).
struct SkinColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    bool operator==(const SkinColour&) const = default;
};

// The look of the editor: colours, cable stipples, the button and overlay
// image files, the patchbay's fonts and the skin's credits. A skin is a
// folder holding a "skin" file of key=value lines and the images it names;
// the default skin (Resources/Skins/default of the bundle) is always read
// first and the chosen one over it. Skins are found below the Skins folder
// of the bundle's resources and of the product folders (user, local,
// network); for one name the resources win, then the user's folder, then
// local, then network.
//
// This side is the text and colours and works without a display; the
// images themselves and the textures are the GUI's (gui/skin/SkinLook).
// GUI thread.
class Skin : public ServiceSingleton<Skin> {
public:
    // Port kinds in the order of the per-kind colour arrays.
    enum KindIndex { kSample = 0, kMIDI, kFrequency, kMagnitude, kDiscrete, kKindCount };
    // The colour indexes toWxColour takes.
    enum ColourIndex {
        kBodyColourTop = 17,
        kButtonColourUp = 19,
        kButtonColourDown = 20,
        kBarColour = 21,
        kWindowBackground = 22,
        kApplicationBackground = 23,
        kColourIndexCount = 49
    };
    static constexpr SkinColour kNotSetColour{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr char kFontFallbackMessage[] =
        "Skin: no body, state or HUD font found, using the bundle's font: ";

    // The folders the scan and the loads use; set by the application
    // start-up before the skin is first created. support: user, local,
    // network (empty entries allowed).
    static void setFolders(const std::string& resources, const std::vector<std::string>& support);
    // The font folders searched, system first, user last (the user's copy
    // wins). Default: /usr/share/fonts, /usr/local/share/fonts and
    // ~/.local/share/fonts. Empty list: back to the default.
    static void setFontFolders(const std::vector<std::string>& folders);
    // The bundle's resources folder as setFolders gave it.
    static const std::string& resourcesFolder();
    // The product folders (user, local, network) as setFolders gave them.
    static const std::vector<std::string>& supportFolders();

    bool load(const std::string& name);
    void apply(const std::map<std::string, std::string>& values);
    void getSkinNames(std::vector<std::string>& names) const;
    std::string findFont(const std::vector<std::string>& candidates) const;
    static SkinColour parseColour(const std::string& text);
    static std::uint16_t parseStipple(const std::string& text);
    // Reads "skin" file text into values; windowBackgrounds false leaves the
    // two window-background keys out.
    static void readSkinText(const std::string& text, std::map<std::string, std::string>& values,
                             bool windowBackgrounds);
    // The colour of a toWxColour index; kNotSetColour outside the table.
    SkinColour colourAt(int index) const;
    // A window takes colour 22 only when the skin gives one.
    bool hasWindowBackground() const { return windowBackgroundColour != kNotSetColour; }

    std::string skinFolder;
    std::string passthroughImage;
    std::string muteImage;
    std::string defaultSkinFolder;
    std::string defaultSkinFile;
    std::string bodyFontPath;
    std::string groupFontPath;
    std::string hudFontPath;
    std::string stateFontPath;
    // The button images as files; empty when the skins name none.
    std::string buttonDownImagePath;
    std::string buttonUpImagePath;

    std::array<SkinColour, kKindCount> cableColours{};
    std::array<SkinColour, kKindCount> cableSelectedColours{};
    std::array<SkinColour, kKindCount> cableHoverColours{};
    std::array<SkinColour, kKindCount> connectorColours{};
    std::array<SkinColour, kKindCount> connectorSelectedColours{};
    std::array<SkinColour, kKindCount> connectorHoverColours{};

    SkinColour buttonDownColour, buttonUpColour, barColour, bodyHoverColour, bodySelectedColour, bodyTopColour,
        bodyBottomColour, backgroundColour, bodyFontColour, notSetColour = kNotSetColour, defectiveColour,
        windowBackgroundColour = kNotSetColour, applicationBackgroundColour = kNotSetColour, radarFontColour,
        statusActiveFontColour, statusInactiveFontColour, radarBoxColour, radarContentColour, selectionBoxColour,
        outlineColour;

    std::string name, author, authorUrl, description;
    // Line-stipple patterns in the order MIDI, sample, frequency, magnitude,
    // discrete.
    std::array<std::int32_t, kKindCount> cableStipples{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint16_t connectorHoverDelta = 0;
    std::uint32_t connectorInSpacing = 0;
    std::uint32_t connectorOutSpacing = 0;
    // Skin name -> folder index: -1 resources, 0 user, 1 local, 2 network.
    std::map<std::string, std::int32_t> skinFolders;

private:
    friend class ServiceSingleton<Skin>;
    Skin();
    ~Skin() = default;

    void scan();
    std::string imagePath(const std::string& value) const;
    std::string bundleFontPath() const;
    const SkinColour* colourField(int index) const;

    std::string resources_;
    std::vector<std::string> support_;
};

} // namespace kestro
