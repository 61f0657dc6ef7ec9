#pragma once

// The main window with its patchbay over a headless session, the
// preferences store in a folder of the test's own (a fresh process's view
// of it), the log and the message boxes recorded.

#include "engine/config/Config.h"
#include "engine/files/MessageBox.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <wx/config.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test {

class RecordingMessages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override { shown.push_back({text, kind}); }
    std::vector<std::pair<std::string, int>> shown;
};

class PrefsFixture : public PatchbayWindowFixture {
protected:
    // The toolkit's own configuration file goes there too: the folder exists.
    PrefsFixture() : config_("XDG_CONFIG_HOME", home / "config") {
        std::filesystem::create_directories(home / "config");
        Preferences::resetForTests();
    }
    ~PrefsFixture() override {
        setMessageBox(nullptr);
        Preferences::resetForTests();
    }
    void SetUp() override {
        PatchbayWindowFixture::SetUp();
        setMessageBox(&messages);
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        log.reset();
        PatchbayWindowFixture::TearDown();
        // The toolkit's configuration file lived in this test's folder.
        delete wxConfigBase::Set(nullptr);
    }

    // Stores values as an earlier run would have left them on disk.
    void store(const std::vector<std::pair<std::string, std::int32_t>>& values) {
        for (const auto& [key, value] : values)
            writeConfigInt(key, value);
        flushConfig();
        Preferences::resetForTests();
        log->clear();
    }
    // What the store's file holds for key, as a new process reads it.
    static std::optional<std::int32_t> storedInt(const std::string& key) {
        Preferences::resetForTests();
        std::int32_t value = 0;
        return readConfigInt(key, value) ? std::optional<std::int32_t>(value) : std::nullopt;
    }
    static std::optional<std::string> storedString(const std::string& key) {
        Preferences::resetForTests();
        std::string value;
        return readConfigString(key, value) ? std::optional<std::string>(value) : std::nullopt;
    }
    // The screen as name.png in the test's folder, and in $VORBEL_KEEP_SHOTS
    // when set, to be looked at.
    void keepShot(const std::string& name) const {
        wxImage shot = gui_support::grab(wxRect(0, 0, 1600, 1000));
        shot.SaveFile(home / (name + ".png"), wxBITMAP_TYPE_PNG);
        if (const char* keep = std::getenv("VORBEL_KEEP_SHOTS"))
            shot.SaveFile(std::string(keep) + "/" + name + ".png", wxBITMAP_TYPE_PNG);
    }
    std::string configFile() const { return home / "config/com.kestro.vorbel.conf"; }
    bool configFileExists() const { return std::ifstream(configFile()).good(); }
    // Log lines holding text.
    int logLines(const std::string& text) const {
        const auto lines = log->messages();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    TempFolder home;
    RecordingMessages messages;
    std::unique_ptr<LogCapture> log;

private:
    ScopedEnv config_;
};

} // namespace kestro::test
