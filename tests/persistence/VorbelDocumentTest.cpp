#include "persistence/VorbelDocument.h"

#include "engine/config/ApplicationBaseDir.h"
#include "engine/files/StandardFolders.h"
#include "persistence/LayoutView.h"
#include "tests/fixtures/DocumentFixture.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestro {
namespace vorbel_document_test {

namespace fs = std::filesystem;
using test::DocumentFixture;

class VorbelDocumentTest : public DocumentFixture {
protected:
    // A document named `name` with unsaved changes, as after some editing.
    void editedDocument(const std::string& name) {
        document().openDocument(folder / "never-there.vorbel", name);
        instance->layoutModified.store(1);
        log.clear();
    }
    std::string userFolder() {
        std::string support;
        getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support);
        return support + "/Kestro/Vorbel";
    }
};

TEST_F(VorbelDocumentTest, TheInstanceOpensTheDefaultLayoutThroughTheServices) {
    ASSERT_NE(dynamic_cast<VorbelDocument*>(instance->getDocument()), nullptr);
    ASSERT_NE(document().getLayout(), nullptr);
    EXPECT_TRUE(layout().getChildren().empty());
    EXPECT_EQ(document().getFileName(), VorbelDocument::kUntitled);
    EXPECT_TRUE(log.contains("VorbelDocument ctor in"));
    EXPECT_TRUE(log.contains("VorbelDocument looking for default.vorbel"));
    EXPECT_TRUE(log.containsError("Default document not found:" + VorbelDocument::getDefaultLayoutPath(true)));
    EXPECT_EQ(instance->loading, 0);
}

TEST_F(VorbelDocumentTest, TheDefaultLayoutIsTheUsersWhenThereIsOne) {
    const std::string user = userFolder() + "/defaultAU.vorbel";
    const struct {
        const char* name;
        std::optional<std::string> baseDir;
        bool userFileExists;
        bool mustExist;
        std::string expected;
        std::string fallback = {};
    } cases[] = {
        {"user file", "/base", true, true, user},
        {"no user file", "/base", false, true, "/base/layouts/defaultAU.vorbel"},
        {"need not exist", "/base", false, false, user},
        {"no base folder", std::nullopt, false, true, "/layouts/defaultAU.vorbel"},
        {"user folder is the base folder", userFolder(), true, true, userFolder() + "/layouts/defaultAU.vorbel"},
        // The bundle's resources stand in for an absent key, not for a set one.
        {"no base folder, bundle resources", std::nullopt, false, true, "/bundle/Resources/layouts/defaultAU.vorbel",
         "/bundle/Resources"},
        {"base folder and bundle resources", "/base", false, true, "/base/layouts/defaultAU.vorbel",
         "/bundle/Resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::resetForTests();
        ApplicationBaseDir::setFallback(c.fallback);
        if (c.baseDir)
            writeConfigString(kCfgApplicationBaseDir, *c.baseDir);
        fs::remove(user);
        if (c.userFileExists) {
            fs::create_directories(userFolder());
            write(user, "x");
        }
        EXPECT_EQ(VorbelDocument::getDefaultLayoutPath(c.mustExist), c.expected);
    }
    ApplicationBaseDir::setFallback("");
}

TEST_F(VorbelDocumentTest, TheUsersDefaultLayoutIsOpenedUntitled) {
    fs::create_directories(userFolder());
    addModule("com.kestro.test.Thing", "UID_default");
    ASSERT_TRUE(document().saveDocument(userFolder() + "/defaultAU.vorbel", nullptr, false, false, false, true));
    log.clear();

    document().openDefaultDocument();

    EXPECT_EQ(document().getFileName(), VorbelDocument::kUntitled);
    EXPECT_FALSE(log.containsError("Default document not found:" + userFolder() + "/defaultAU.vorbel"));
    ASSERT_NE(document().getLayout(), nullptr);
}

TEST_F(VorbelDocumentTest, OpeningWhatGivesNoLayoutLeavesAnEmptyOne) {
    const struct {
        const char* name;
        std::optional<std::string> contents;  // none: no file
        std::string title;
        bool namedByPath;
    } cases[] = {
        {"missing file", std::nullopt, "Untitled", false},
        {"missing file, no title", std::nullopt, "", true},
        {"other root", "<?xml version=\"1.0\"?>\n<VorbelPresets/>\n", "", true},
        {"layout without a group", "<BoardLayout><Automation id=\"Automation\"/></BoardLayout>", "Song", false},
        {"no XML", "just some words", "", true},
        {"empty file", "", "", true},
    };
    int clears = processor().clears;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addModule("com.kestro.test.Thing");
        instance->layoutModified.store(1);
        const std::string path = folder / (std::string(c.name) + ".vorbel");
        if (c.contents)
            write(path, *c.contents);
        log.clear();

        EXPECT_FALSE(document().openDocument(path, c.title));

        ASSERT_NE(document().getLayout(), nullptr);
        EXPECT_TRUE(layout().getChildren().empty());
        EXPECT_EQ(document().getFileName(), c.namedByPath ? path : c.title);
        EXPECT_EQ(log.containsError("openDocument file:" + path + " not found!"), !c.contents.has_value());
        EXPECT_EQ(instance->layoutModified.load(), 0);
        EXPECT_EQ(instance->loading, 0);
        EXPECT_EQ(processor().clears, ++clears);
        EXPECT_TRUE(document().getWindowsToReopen().empty());
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(VorbelDocumentTest, ASavedLayoutOpensAsWrittenAndSavesTheSameBytes) {
    addModule("com.kestro.test.Thing", "UID_first");
    addModule("com.kestro.test.Other", "UID_second");
    const std::string first = folder / "first.vorbel";
    const std::string second = folder / "second.vorbel";
    ASSERT_TRUE(document().saveDocument(first, nullptr, true, true, false, false));
    instance->layoutModified.store(1);

    ASSERT_TRUE(document().openDocument(first, ""));
    EXPECT_EQ(document().getFileName(), first);
    EXPECT_EQ(instance->layoutModified.load(), 0);
    ASSERT_TRUE(document().saveDocument(second, nullptr, true, true, false, false));
    EXPECT_EQ(contents(second), contents(first));

    ASSERT_EQ(layout().getChildren().size(), 2u);
    ASSERT_NE(layout().findChild("UID_first"), nullptr);
    auto* placeholder = dynamic_cast<UnknownVorbel*>(layout().findChild("UID_second"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->getMissingType(), "com.kestro.test.Other");
}

TEST_F(VorbelDocumentTest, ASavedGroupIsNotOpenedAsTheLayout) {
    const std::string path = folder / "Group.vgrp";
    ASSERT_NO_FATAL_FAILURE(saveGroupFile(path));
    addModule("com.kestro.test.Thing");

    EXPECT_FALSE(document().openDocument(path, ""));

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first,
              "Cannot open a group as main layout\nPlease add it as a regular vorbel from the palette");
    EXPECT_EQ(messages.shown[0].second, kMessageError);
    ASSERT_NE(document().getLayout(), nullptr);
    EXPECT_TRUE(layout().getChildren().empty());
    EXPECT_TRUE(layout().getChannels(DirectionInput).empty());
}

// The editor's patchbay, as far as the document talks to it.
class ViewPatchbay : public test::FakePatchbay, public LayoutView {
public:
    void showLayout(VorbelGroup* top) override {
        calls.push_back("show");
        shown = top;
    }
    void refreshBoxColours() override { calls.push_back("colours"); }

    std::vector<std::string> calls;
    VorbelGroup* shown = nullptr;
};

TEST_F(VorbelDocumentTest, AnOpenEditorShowsEachNewLayout) {
    ViewPatchbay patchbay;
    test::FakeMainWindow window(*instance);
    window.open(&patchbay);
    instance->redrawRequested.store(0);

    document().openDocument(folder / "missing.vorbel", "Untitled");

    EXPECT_EQ(patchbay.shown, document().getLayout());
    EXPECT_EQ(patchbay.calls, (std::vector<std::string>{"show", "colours"}));
    EXPECT_EQ(instance->redrawRequested.load(), 1);

    window.close();
    patchbay.calls.clear();
    document().openDocument(folder / "missing.vorbel", "Untitled");
    EXPECT_TRUE(patchbay.calls.empty());
}

TEST_F(VorbelDocumentTest, ParametersGoToOSCOnLoadWhenConfigured) {
    for (int updateOnLoad : {0, 1}) {
        SCOPED_TRACE(updateOnLoad);
        writeConfigInt(kCfgOSCUpdateOnLoad, updateOnLoad);
        log.clear();
        document().openDocument(folder / "missing.vorbel", "Untitled");
        EXPECT_EQ(log.contains("OSCUpdateAll"), updateOnLoad == 1);
    }
}

TEST_F(VorbelDocumentTest, ClearingDeletesTheLayoutAndTheHistory) {
    bool deleted = false;
    auto* module = new test::NamedTestModule("com.kestro.test.Thing", "Thing", &deleted);
    module->init(instance.get(), instance->getDSPInfo());
    layout().addChild(std::unique_ptr<Vorbel>(module));
    const int clears = processor().clears;

    document().clear();

    EXPECT_TRUE(deleted);
    EXPECT_EQ(document().getLayout(), nullptr);
    EXPECT_EQ(document().getFileName(), "");
    EXPECT_EQ(processor().clears, clears + 1);
    EXPECT_FALSE(document().saveDocument(folder / "nothing.vorbel", nullptr, true, true, false, false));
    EXPECT_FALSE(fs::exists(folder / "nothing.vorbel"));
}

TEST_F(VorbelDocumentTest, SavingOverAFileKeepsThePreviousOne) {
    const std::string path = folder / "song.vorbel";
    const std::string previous = path + ".previous";
    ASSERT_TRUE(document().saveDocument(path, nullptr, true, true, false, false));
    EXPECT_FALSE(fs::exists(previous));
    const std::string saved = contents(path);

    write(path, "the file as it was");
    ASSERT_TRUE(document().saveDocument(path, nullptr, true, true, false, false));
    EXPECT_EQ(contents(previous), "the file as it was");
    EXPECT_EQ(contents(path), saved);
    EXPECT_TRUE(log.contains("copying saved file to: " + path));

    write(path, "changed again");
    ASSERT_TRUE(document().saveDocument(path, nullptr, true, true, false, false));
    EXPECT_EQ(contents(previous), "changed again");

    write(path, "not to be kept");
    ASSERT_TRUE(document().saveDocument(path, nullptr, true, true, false, true));
    EXPECT_EQ(contents(previous), "changed again");
    // Nothing of the saves stays behind.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"song.vorbel", "song.vorbel.previous"}));
}

// A layout saved to a pipe goes into it; no copy of the pipe is kept (it
// would be read, not copied) and the pipe stays a pipe.
TEST_F(VorbelDocumentTest, SavingToAPipeWritesIntoIt) {
    const std::string pipe = folder / "out";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Writers that come and go, so that a read of the pipe meets its end
    // instead of waiting for good.
    std::atomic<bool> saved{false};
    std::thread writers([&] {
        while (!saved.load()) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::yield();
        }
    });
    const bool result = document().saveDocument(pipe, nullptr, false, false, false, false);
    saved.store(true);
    writers.join();
    std::string got(65536, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(result);
    EXPECT_NE(got.find("</BoardLayout>"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"out"});
}

TEST_F(VorbelDocumentTest, SaveFlagsDecideTheNameAndTheModifiedFlag) {
    const struct {
        const char* name;
        bool setName;
        bool clearModified;
    } cases[] = {
        {"save", true, true},
        {"autosave", false, false},
        {"save as default", false, false},
        {"host state", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editedDocument("Song");
        const std::string path = folder / (std::string(c.name) + ".vorbel");
        ASSERT_TRUE(document().saveDocument(path, nullptr, c.setName, c.clearModified, false, false));
        EXPECT_EQ(document().getFileName(), c.setName ? path : "Song");
        EXPECT_EQ(instance->layoutModified.load(), c.clearModified ? 0 : 1);
    }
}

TEST_F(VorbelDocumentTest, TheEngineFormSavesWithTheWindowGeometry) {
    editedDocument("Song");
    const std::string path = folder / "resetDSP.vorbel";
    write(path, "older reset");
    const Geometry window{10.0f, 20.0f, 300.0f, 200.0f};

    ASSERT_TRUE(document().saveDocument(path, &window));

    const Geometry* stored = layout().getGeometry(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->x, 10.0f);
    EXPECT_EQ(stored->w, 300.0f);
    EXPECT_EQ(document().getFileName(), "Song");
    EXPECT_EQ(instance->layoutModified.load(), 0);
    EXPECT_EQ(contents(path + ".previous"), "older reset");
}

// A save that cannot complete leaves the file, the flag and the folder as
// they were: a layout is never half written.
TEST_F(VorbelDocumentTest, AFailedSaveLosesNothing) {
    const struct {
        const char* name;
        std::string target;
        std::optional<std::string> oldContents;
        bool fullDisk;
        bool targetIsFolder;
        const char* errorLine;
        const char* message;  // the one message box shown, or null
    } cases[] = {
        {"disk full", "song.vorbel", "the layout as it was", true, false, "saveDocument FAILED!",
         "Major error occurred while trying to save file"},
        {"no such folder", "missing/song.vorbel", std::nullopt, false, false, nullptr, nullptr},
        {"target is a folder", "folder.vorbel", std::nullopt, false, true, "copyFile failed!",
         "File saving failed when attempting to copy file to destination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.target;
        if (c.oldContents)
            write(path, *c.oldContents);
        if (c.targetIsFolder)
            fs::create_directories(path);
        const std::set<std::string> before = namesIn(folder.path());
        editedDocument("Song");
        messages.shown.clear();

        bool saved = true;
        if (c.fullDisk) {
            test::FileSizeLimit full(64);
            saved = document().saveDocument(path, nullptr, true, true, false, false);
        } else {
            saved = document().saveDocument(path, nullptr, true, true, false, false);
        }

        EXPECT_FALSE(saved);
        if (c.errorLine) {
            EXPECT_TRUE(log.containsError(c.errorLine));
        }
        if (c.oldContents) {
            EXPECT_EQ(contents(path), *c.oldContents);
        }
        EXPECT_EQ(fs::is_directory(path), c.targetIsFolder);
        EXPECT_EQ(namesIn(folder.path()), before);
        EXPECT_EQ(instance->layoutModified.load(), 1);
        EXPECT_EQ(document().getFileName(), "");
        ASSERT_EQ(messages.shown.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages.shown[0].first, c.message);
        }
    }
}

} // namespace vorbel_document_test
} // namespace kestro

namespace kestro::vorbel_document_test {

// Windows saved open wait for the editor by UID: a module deleted before
// the editor opens is skipped, not reached through a stale pointer.
TEST_F(VorbelDocumentTest, WindowsToReopenSkipAModuleDeletedMeanwhile) {
    const std::string path = folder / "open-windows.vorbel";
    write(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"1\">\n"
                "\t<VorbelGroup id=\"UID_500\" displayName=\"Top\">\n"
                "\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.test.Thing\"><Gui hidden=\"false\">"
                "<Geometry x=\"1\" y=\"2\" w=\"3\" h=\"4\"/></Gui></Vorbel>\n"
                "\t</VorbelGroup>\n</BoardLayout>\n");
    ASSERT_TRUE(document().openDocument(path, ""));
    ASSERT_EQ(document().getWindowsToReopen(), std::vector<std::string>{"UID_501"});
    layout().removeChild("UID_501", false, true).reset();
    document().reopenWindows();
    EXPECT_TRUE(document().getWindowsToReopen().empty());
}

} // namespace kestro::vorbel_document_test
