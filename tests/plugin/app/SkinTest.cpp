// The skin's text side: the file format, colour parts, stipples, the
// window-background rules, which folder wins for a name, the image and font
// fall-backs and the colour table by index. Skins are written into a
// temporary resources folder and product folders.

#include "plugin/app/services/Skin.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kestro::test {
namespace skin_test {

// Creates the missing parent folders, so a test can name a deep path directly. Binary mode keeps
// line ends as given, and the temporary stream is closed before the function returns.
void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// About 1/255, which brings a part written as 0 to 255 into the range 0 to 1.
constexpr float k = 0.003921569f;

TEST(SkinFile, LinesKeysAndValues) {
    std::map<std::string, std::string> values;
    // Lines may end in \n, \r or \r\n, and the last needs no end. A # starts a comment in the
    // first column alone, so " #c" becomes a key. The split is at the first equals sign, a line
    // without one is dropped, a later value replaces an earlier one, and case is kept. With false
    // as the last argument the window background keys are left out.
    Skin::readSkinText("# comment=ignored\n"
                       "a = 1\r"
                       "b=x=y\r\n"
                       "\n"
                       " #c = 3\n"
                       "no equals sign\n"
                       "a=2\n"
                       "Key = case\n"
                       "vorbel.window.background.color = 1\n"
                       "last = no line end",
                       values, false);
    const std::map<std::string, std::string> expected = {
        {"a", "2"}, {"b", "x=y"}, {"#c", "3"}, {"Key", "case"}, {"last", "no line end"}};
    EXPECT_EQ(values, expected);
    values.clear();
    // The same kind of key is kept once the flag is true. The clear() above makes sure that the
    // one entry comes from this read.
    Skin::readSkinText("application.window.background.color=5", values, true);
    EXPECT_EQ(values.size(), 1u);
}

TEST(SkinFile, ColourParts) {
    // Missing parts repeat the last one given, so "10,20" becomes 10, 20, 20, 20. Blanks before a
    // number and letters after it are ignored, text without a number counts as 0, and a fifth part
    // is dropped.
    const struct {
        const char* text;
        SkinColour colour;
    } cases[] = {
        {"255,0,51,255", {255 * k, 0, 51 * k, 255 * k}},
        {"200", {200 * k, 200 * k, 200 * k, 200 * k}},
        {"10,20", {10 * k, 20 * k, 20 * k, 20 * k}},
        {" 5x, 7", {5 * k, 7 * k, 7 * k, 7 * k}},
        {"", {0, 0, 0, 0}},
        {"abc,1,2,3", {0, 1 * k, 2 * k, 3 * k}},
        {"1,2,3,4,5", {1 * k, 2 * k, 3 * k, 4 * k}},
        {"256,-1,0,255", {256 * k, -1 * k, 0, 255 * k}}, // not clamped here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SkinColour got = Skin::parseColour(c.text);
        EXPECT_FLOAT_EQ(got.r, c.colour.r);
        EXPECT_FLOAT_EQ(got.g, c.colour.g);
        EXPECT_FLOAT_EQ(got.b, c.colour.b);
        EXPECT_FLOAT_EQ(got.a, c.colour.a);
    }
}

TEST(SkinFile, Stipples) {
    // Sixteen bits, one per step of the pattern. 0x0101 sets one in eight, 0x00FF is eight on and
    // eight off, and 0x1C47 reads from the low end as three on, three off, one on, three off,
    // three on, three off.
    EXPECT_EQ(Skin::parseStipple("DOTTED"), 0x0101);
    EXPECT_EQ(Skin::parseStipple("DASHED"), 0x00FF);
    EXPECT_EQ(Skin::parseStipple("DASH_DOT_DASH"), 0x1C47);
    // Names are case-sensitive. An unknown or empty one gives all bits set, a solid line.
    EXPECT_EQ(Skin::parseStipple("dotted"), 0xFFFF);
    EXPECT_EQ(Skin::parseStipple(""), 0xFFFF);
}

// Builds one set of skins and fonts in temporary folders, arranged so that names collide: "shared"
// is in the resources and with the user, "mine" with the user and on the network, and "far" on the
// network alone. The skin names tell which copy was read.
class SkinFolders : public ::testing::Test {
protected:
    void SetUp() override {
        write(resources / "Skins/default/skin",
              "name=Default\nkbutton.color.up=10,20,30,255\nkbar.color=1,2,3,4\n"
              "vorbel.window.background.color=100,100,100,255\n"
              "application.window.background.color=50,50,50,255\n"
              "cable.midi.stipple=DASHED\ncable.sample.stipple=DOTTED\n"
              "kbutton.up=up.png\nkbutton.down=down.png\nmute.image=mute.png\n"
              "font.body.normal.mac=Body.ttf\nfont.body.state.mac=Body.ttf\nfont.HUD.mac=Body.ttf\n"
              "font.body.groups.mac=Group.ttf\n");
        write(resources / "Skins/default/up.png", "png");
        write(resources / "Skins/default/down.png", "png");
        write(resources / "Skins/shared/skin", "name=From resources\n");
        write(user / "Skins/shared/skin", "name=From the user\n");
        // Names both button images although its folder gets down.png alone, which leaves up.png to
        // the fall-back. Its single colour value overrides one key of the default skin.
        write(user / "Skins/mine/skin",
              "name=Mine\nkbutton.color.up=200\nkbutton.up=up.png\nkbutton.down=down.png\n");
        write(user / "Skins/mine/down.png", "png");
        write(network / "Skins/mine/skin", "name=From the network\n");
        write(network / "Skins/far/skin", "name=Far\n");
        write(fonts / "system/Body.ttf", "font");
        write(fonts / "system/Group.ttf", "font");
        // A second Body.ttf, one folder further down, for the search that prefers the user's copy.
        // Group.ttf has no such rival.
        write(fonts / "user/deep/Body.ttf", "font");
        write(resources / "images/DejaVuSans.ttf", "font");
        // The position in this list is the number the scan stores for a skin. The empty entry in
        // the middle still takes up position 1, so the network folder is 2.
        Skin::setFolders(resources.path(), {user.path(), "", network.path()});
        Skin::setFontFolders({fonts / "system", fonts / "local", fonts / "user"});
    }
    void TearDown() override {
        // The shared instance goes before the folder settings are reset, so the next test's
        // instance() starts from its own folders and not from temporary ones that are about to
        // vanish.
        Skin::release();
        Skin::setFolders("", {});
        Skin::setFontFolders({});
    }

    TempFolder resources, user, network, fonts;
    LogCapture log;
};

TEST_F(SkinFolders, ScanPrecedenceAndNames) {
    Skin& skin = Skin::instance();
    // The number is the position of the product folder, or -1 for the resources. The resources win
    // "shared" over the user, and for "mine" the earlier folder 0 wins over 2.
    const std::map<std::string, std::int32_t> expected = {
        {"default", -1}, {"far", 2}, {"mine", 0}, {"shared", -1}};
    EXPECT_EQ(skin.skinFolders, expected);
    EXPECT_EQ(skin.defaultSkinFile, resources / "Skins/default/skin");
    std::vector<std::string> names;
    skin.getSkinNames(names);
    // Names come out sorted, and a name found in two places is listed once.
    EXPECT_EQ(names, (std::vector<std::string>{"default", "far", "mine", "shared"}));
    ASSERT_TRUE(skin.load("shared"));
    EXPECT_EQ(skin.name, "From resources");
    ASSERT_TRUE(skin.load("mine"));
    EXPECT_EQ(skin.name, "Mine");
    EXPECT_EQ(skin.skinFolder, user / "Skins/mine");
}

TEST_F(SkinFolders, DefaultUnderTheChosenAndWindowBackgrounds) {
    Skin& skin = Skin::instance();
    ASSERT_TRUE(skin.load("default"));
    EXPECT_FLOAT_EQ(skin.buttonUpColour.r, 10 * k);
    EXPECT_TRUE(skin.hasWindowBackground());
    EXPECT_FLOAT_EQ(skin.applicationBackgroundColour.r, 50 * k);
    EXPECT_EQ(skin.cableStipples[0], 0x00FF); // MIDI first
    EXPECT_EQ(skin.cableStipples[1], 0x0101);
    // The skin file sets neither author, description nor connector spacing, so these are the
    // built-in values.
    EXPECT_EQ(skin.author, "Unknown Skinner");
    EXPECT_EQ(skin.description, "No description provided");
    EXPECT_EQ(skin.connectorInSpacing, 8u);

    // The chosen skin over the default, but its window backgrounds only
    // from itself.
    ASSERT_TRUE(skin.load("mine"));
    // "mine" gives the single value 200, which also fills green; the default file has 20 there.
    EXPECT_FLOAT_EQ(skin.buttonUpColour.g, 200 * k);
    // "mine" has no kbar.color, so the fourth part of the default's 1,2,3,4 remains.
    EXPECT_FLOAT_EQ(skin.barColour.a, 4 * k);
    // The default file sets both window backgrounds, and they were in force a moment ago. Loading
    // "mine" has to drop them, in the fields as well as in the colour table.
    EXPECT_FALSE(skin.hasWindowBackground());
    EXPECT_EQ(skin.applicationBackgroundColour, Skin::kNotSetColour);
    EXPECT_EQ(skin.colourAt(Skin::kWindowBackground), Skin::kNotSetColour);
    EXPECT_EQ(skin.muteImage, "mute.png"); // from the default file
}

TEST_F(SkinFolders, UnknownNameAndMissingFilesFallBack) {
    Skin& skin = Skin::instance();
    // A name the scan did not find is no failure: load() succeeds with the default skin and leaves
    // a line in the log.
    ASSERT_TRUE(skin.load("nowhere"));
    EXPECT_EQ(skin.name, "Default");
    EXPECT_TRUE(log.contains("Skin::load nowhere"));
    // Removed after the scan, so "shared" is still a known name whose file is gone. The default
    // serves then, not the user's copy of the same name.
    std::filesystem::remove(resources / "Skins/shared/skin");
    ASSERT_TRUE(skin.load("shared"));
    EXPECT_TRUE(log.containsError("Skin::load file doesn't exists, reverting to default"));
    EXPECT_EQ(skin.name, "Default");
    // With the default file gone as well there is nothing left to fall back on, and load() fails.
    std::filesystem::remove(resources / "Skins/default/skin");
    EXPECT_FALSE(skin.load("default"));
    EXPECT_TRUE(log.containsError("Can't read Skin: " + (resources / "Skins/default/skin")));
}

// A skin that is there but no file to read (linked to a device, a FIFO)
// is refused at once, like a missing one, and the default skin serves.
TEST_F(SkinFolders, UnreadableSkinsFallBackWithoutReadingThem) {
    Skin& skin = Skin::instance();
    std::filesystem::remove(user / "Skins/mine/skin");
    // Reading /dev/zero never comes to an end, so a load that merely opened and read the file
    // would hang here.
    std::filesystem::create_symlink("/dev/zero", user / "Skins/mine/skin");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does. It is made
    // under another name and then moved into the place of the real file.
    ASSERT_EQ(::mkfifo((network / "Skins/far/skin.fifo").c_str(), 0600), 0);
    std::filesystem::remove(network / "Skins/far/skin");
    std::filesystem::rename(network / "Skins/far/skin.fifo", network / "Skins/far/skin");
    for (const char* name : {"mine", "far"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(skin.load(name));
        EXPECT_EQ(skin.name, "Default");
        // The folder goes back to the default along with the name, so it does not point at the
        // refused skin.
        EXPECT_EQ(skin.skinFolder, resources / "Skins/default");
    }
    EXPECT_TRUE(log.containsError("cannot read " + (user / "Skins/mine/skin") + ": is no regular file"));
}

TEST_F(SkinFolders, ImagesFromTheSkinElseTheDefault) {
    Skin& skin = Skin::instance();
    ASSERT_TRUE(skin.load("mine"));
    EXPECT_EQ(skin.buttonDownImagePath, user / "Skins/mine/down.png");
    // "mine" names up.png, but its folder has no such file, so the path leads to the default
    // skin's copy.
    EXPECT_EQ(skin.buttonUpImagePath, resources / "Skins/default/up.png");
}

TEST_F(SkinFolders, FontsTheUsersCopyWinsAndMissingFontsDoNotEndTheProcess) {
    Skin& skin = Skin::instance();
    ASSERT_TRUE(skin.load("default"));
    // The user's folder is last in the list and still wins, and the file is found although it lies
    // in a subfolder.
    EXPECT_EQ(skin.bodyFontPath, fonts / "user/deep/Body.ttf");
    EXPECT_EQ(skin.groupFontPath, fonts / "system/Group.ttf");
    EXPECT_EQ(skin.findFont({"Nope.ttf", "Group.ttf", "Body.ttf"}), fonts / "system/Group.ttf");
    EXPECT_EQ(skin.findFont({"Nope.ttf"}), "");

    // No font anywhere: logged, the bundle's font stands in.
    Skin::setFontFolders({fonts / "empty"});
    ASSERT_TRUE(skin.load("default"));
    const std::string bundleFont = resources / "images/DejaVuSans.ttf";
    EXPECT_EQ(skin.bodyFontPath, bundleFont);
    EXPECT_EQ(skin.hudFontPath, bundleFont);
    EXPECT_EQ(skin.groupFontPath, bundleFont);
    EXPECT_TRUE(log.containsError(std::string(Skin::kFontFallbackMessage) + bundleFont));
}

TEST_F(SkinFolders, ColourTableByIndex) {
    Skin& skin = Skin::instance();
    // The fields are written directly, each with its own red value, so an index that led to the
    // wrong field would show up as a wrong number.
    skin.cableColours[Skin::kMIDI] = {0.1f, 0, 0, 1};
    skin.cableHoverColours[Skin::kMagnitude] = {0.2f, 0, 0, 1};
    skin.connectorSelectedColours[Skin::kSample] = {0.3f, 0, 0, 1};
    skin.outlineColour = {0.4f, 0, 0, 1};
    skin.buttonDownColour = {0.5f, 0, 0, 1};
    EXPECT_FLOAT_EQ(skin.colourAt(1).r, 0.1f);
    EXPECT_FLOAT_EQ(skin.colourAt(11).r, 0.2f);
    EXPECT_FLOAT_EQ(skin.colourAt(28).r, 0.3f);
    EXPECT_FLOAT_EQ(skin.colourAt(42).r, 0.4f);
    EXPECT_FLOAT_EQ(skin.colourAt(Skin::kButtonColourDown).r, 0.5f);
    // The discrete colours follow at the end of the table, from 43 to 48, apart from those of the
    // other kinds.
    EXPECT_EQ(skin.colourAt(43), skin.connectorColours[Skin::kDiscrete]);
    EXPECT_EQ(skin.colourAt(48), skin.cableHoverColours[Skin::kDiscrete]);
    EXPECT_FLOAT_EQ(skin.colourAt(48).r, 0.5f); // the discrete default
    // 49 is one past the last index. Values outside the table must give the not-set colour and not
    // read beyond it.
    for (int outside : {-1, 49, 1000})
        EXPECT_EQ(skin.colourAt(outside), Skin::kNotSetColour) << outside;
}

// The skin the bundle carries sets every key, and its files are there.
TEST(DefaultSkin, SetsEveryKeyAndItsFilesExist) {
    // This test reads the real skin folder beside the test program, not the temporary ones built
    // by the fixture above.
    const std::string folder = vorbel::test::besideTestProgram(VORBEL_BUNDLE_SKINS) + "/default";
    std::ifstream in(folder + "/skin", std::ios::binary);
    ASSERT_TRUE(in) << folder;
    // The stream iterators take the bytes as they are, line ends included. The extra parentheses
    // keep the line from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> values;
    // The flag is true because the two window background keys are on the list below.
    Skin::readSkinText(text, values, true);
    std::vector<std::string> keys = {
        "background.color", "body.color.top", "body.color.bottom", "body.color.hover", "body.color.selected",
        "body.font.color", "body.status.active.font.color", "body.status.inactive.font.color",
        "radar.font.color", "radar.box.color", "radar.content.color", "selectionbox.color", "defective.color",
        "outline.color", "kbutton.color.up", "kbutton.color.down", "kbar.color",
        "vorbel.window.background.color", "application.window.background.color", "connector.in.spacing",
        "connector.out.spacing", "connector.hover.delta", "name", "author", "author.url", "description",
        "kbutton.up", "kbutton.down", "mute.image", "passthrough.image", "font.body.normal.mac",
        "font.body.state.mac", "font.HUD.mac", "font.body.groups.mac"};
    // Five kinds with three suffixes, for cables and connectors, make 30 keys. The five stipples
    // after them bring it to the 35 counted below, next to the 34 written out above.
    for (const char* kind : {"sample", "midi", "frequency", "magnitude", "discrete"})
        for (const char* suffix : {".color", ".color.selected", ".color.hover"}) {
            keys.push_back(std::string("cable.") + kind + suffix);
            keys.push_back(std::string("connector.") + kind + suffix);
        }
    for (const char* kind : {"sample", "midi", "frequency", "magnitude", "discrete"})
        keys.push_back(std::string("cable.") + kind + ".stipple");
    EXPECT_EQ(keys.size(), 34u + 35u);
    for (const std::string& key : keys)
        EXPECT_TRUE(values.count(key)) << key;
    // The keys are checked first because values[image] would insert an empty entry for a missing
    // one. Images are looked up on disk; for the fonts the key alone is checked.
    for (const char* image : {"kbutton.up", "kbutton.down", "mute.image", "passthrough.image"})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + values[image])) << image;
}

} // namespace skin_test
} // namespace kestro::test
