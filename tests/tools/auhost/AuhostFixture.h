/*
 * Gives each auhost test an empty folder and helpers that take file names relative to it, and
 * returns a command's exit code together with both of its output streams as text. The folder is
 * known only after SetUp, so the helpers are for the test body.
 */
#pragma once

#include "tests/fixtures/TestPaths.h"
#include "tools/auhost/lib/AuhostCommand.h"
#include "tools/auhost/lib/WavFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestro::auhost::test {

// Runs the auhost command line in-process against the test bundle, in a
// folder of its own under the test's temporary folder.
class AuhostTest : public ::testing::Test {
protected:
    struct Result {
        int code;
        std::string out;
        std::string err;
    };

    const std::string bundle = vorbel::test::besideTestProgram(VORBEL_TEST_BUNDLE);

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the suite and the test, as in
        // AuhostTest.StateRoundTripsThroughAFile. Files from an earlier run are removed first,
        // because some tests count the folder's entries.
        dir = std::filesystem::temp_directory_path() / (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    Result run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int code = AuhostCommand::run(args, out, err);
        return {code, out.str(), err.str()};
    }

    void writeText(const std::string& name, const std::string& text) {
        std::ofstream(path(name)) << text;
    }

    std::string readText(const std::string& name) {
        std::ifstream in(path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    WavFile readWav(const std::string& name) {
        WavFile wav;
        std::string error;
        // A failed read marks the test as failed but does not stop it, so callers must assert the
        // frame count before they index samples.
        EXPECT_TRUE(WavFile::read(path(name), wav, error)) << error;
        return wav;
    }

    std::filesystem::path dir;
};

} // namespace kestro::auhost::test
