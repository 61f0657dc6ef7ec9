#pragma once

#include "engine/media/MediaPool.h"
#include "engine/media/TAFLFactory.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestro::media_test_tools {

// Runs a shell command (sox, midicsv, ...) and gives its standard output.
inline std::string runCommand(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int code = ::pclose(pipe);
    if (status)
        *status = code;
    return output;
}

// What a file of bits-bit integers holds for the 32-bit float x, as sox
// reads it back: the nearest integer to x * 2^(bits - 1) within the range
// (NaN silent), over 2^(bits - 1).
inline double storedInteger(double x, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double v = static_cast<double>(static_cast<float>(x));
    if (std::isnan(v))
        return 0.0;
    return std::clamp(std::nearbyint(v * scale), -scale, scale - 1.0) / scale;
}

// sox's own decoding of a file, one vector of samples per channel.
inline std::vector<std::vector<double>> soxSamples(const std::string& path) {
    std::istringstream lines(runCommand("sox '" + path + "' -t dat -"));
    std::vector<std::vector<double>> channels;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        std::istringstream values(line);
        double time = 0.0, value = 0.0;
        values >> time;
        for (std::size_t k = 0; values >> value; ++k) {
            if (channels.size() <= k)
                channels.resize(k + 1);
            channels[k].push_back(value);
        }
    }
    return channels;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh pool over libsndfile for each test.
class PoolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TAFL::Factory::instance().load(""));
        MediaPool::instance().buildFileFilters();
    }
    void TearDown() override {
        MediaPool::release();
        TAFL::Factory::release();
    }
    MediaPool& pool() { return MediaPool::instance(); }
    // sox -n OUTPUT-OPTIONS NAME EFFECTS, without dither.
    std::string sox(const std::string& name, const std::string& options, const std::string& effects) {
        const std::string path = folder_ / name;
        int status = 0;
        // The input takes the output's rate, so lengths in samples mean output samples.
        const auto rate = options.find("-r ");
        const std::string inputRate = rate == std::string::npos ? std::string() : options.substr(rate, options.find(' ', rate + 3) - rate) + " ";
        runCommand("sox -R " + inputRate + "-n " + options + " '" + path + "' " + effects + " 2>&1", &status);
        EXPECT_EQ(status, 0) << options << " " << effects;
        return path;
    }

    test::TempFolder folder_;
};

} // namespace kestro::media_test_tools
