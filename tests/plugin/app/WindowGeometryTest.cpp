/*
 * Saves and restores window positions through the preferences, using a fake window and a made-up
 * display. Saving writes four keys under the window's name, or marks the corner with -1 when it
 * lies off the display. Restoring reads the same keys and moves the window only if they describe a
 * usable place. The display query is replaced before each test and put back afterwards, because it
 * is process-wide.
 */
#include "engine/config/Config.h"
#include "plugin/app/WindowGeometry.h"
#include "tests/plugin/app/AppFixture.h"

#include <optional>

namespace kestro::test {
namespace window_geometry_test {

// Holds its geometry in plain fields that a test can set and read. moves counts the calls of
// setGeometry, which tells a window left alone from one set to the values it already had.
class FakeWindow : public GeometryWindow {
public:
    // This name is the prefix of the stored keys, as in "OSCGUI.x", so stored() and the restore
    // test must use the same one.
    std::string name() const override { return "OSCGUI"; }
    bool isMaximisedFrame() const override { return maximised; }
    void getSize(int& width, int& height) const override { width = w, height = h; }
    void getPosition(int& left, int& top) const override { left = x, top = y; }
    void setGeometry(int left, int top, int width, int height) override {
        x = left, y = top, w = width, h = height;
        ++moves;
    }
    int x = 0, y = 0, w = 0, h = 0;
    bool maximised = false;
    int moves = 0;
};

class WindowGeometryTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // One display from (0, 0) to (1920, 1080).
        setDisplayQuery([](int x, int y) { return x >= 0 && y >= 0 && x < 1920 && y < 1080; });
    }
    void TearDown() override {
        setDisplayQuery(nullptr);
        AppFixture::TearDown();
    }
    // An absent key gives nullopt, which keeps it apart from a stored 0 or -1.
    static std::optional<std::int32_t> stored(const char* key) {
        std::int32_t value = 0;
        return readConfigInt(std::string("OSCGUI.") + key, value) ? std::optional(value) : std::nullopt;
    }
};

TEST_F(WindowGeometryTest, SavingStoresTheFourKeysOrMarksAnOffDisplayCorner) {
    FakeWindow window;
    window.x = 100, window.y = 200, window.w = 640, window.h = 480;
    saveWindowGeometry(window);
    EXPECT_EQ(stored("x"), 100);
    EXPECT_EQ(stored("y"), 200);
    EXPECT_EQ(stored("w"), 640);
    EXPECT_EQ(stored("h"), 480);

    // x = 5000 lies off the display, so both coordinates are marked, even though y = 200 alone
    // would fit.
    window.x = 5000, window.w = 0;
    saveWindowGeometry(window);
    EXPECT_EQ(stored("x"), -1);
    EXPECT_EQ(stored("y"), -1);
    EXPECT_EQ(stored("w"), 640) << "a size of 0 leaves the stored one";

    window.maximised = true;
    // The corner (10, 10) is on the display, so an ordinary window would store 10 here. The -1
    // that stays shows that the maximised frame was skipped.
    window.x = 10, window.y = 10;
    saveWindowGeometry(window);
    EXPECT_EQ(stored("x"), -1) << "a maximised frame stores nothing";
}

TEST_F(WindowGeometryTest, RestoringAppliesOnlyUsableGeometry) {
    struct Case {
        std::optional<std::int32_t> x, y, w, h;
        bool moved;
        int expectedY;
    };
    // A y of 19 is raised to 25 while 20 is kept, so the limit is 20. A negative or off-display
    // corner, a width of 0 or missing keys leave the window unmoved.
    const Case cases[] = {
        {100, 200, 640, 480, true, 200},
        {100, 19, 640, 480, true, 25},
        {100, 20, 640, 480, true, 20},
        {-1, -1, 640, 480, false, 0},
        {-10, 100, 640, 480, false, 0},
        {100, 200, 0, 480, false, 0},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, 0},
        {5000, 200, 640, 480, false, 0},
    };
    for (const Case& c : cases) {
        // Clears the keys of the case before, which would otherwise fill in for the absent ones.
        Preferences::resetForTests();
        const std::pair<const char*, std::optional<std::int32_t>> keys[] = {{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h}};
        for (const auto& [key, value] : keys) {
            if (value)
                writeConfigInt(std::string("OSCGUI.") + key, *value);
        }
        FakeWindow window;
        restoreWindowGeometry(window);
        EXPECT_EQ(window.moves, c.moved ? 1 : 0) << c.x.value_or(-99) << "," << c.y.value_or(-99);
        if (c.moved) {
            EXPECT_EQ(window.y, c.expectedY);
            EXPECT_EQ(window.w, *c.w);
        }
    }
}

} // namespace window_geometry_test
} // namespace kestro::test
