/*
 * Checks base64Encode and base64Decode against fixed vectors, the system's base64 command and
 * malformed text. Both functions also report the sum of the raw bytes taken as signed 8-bit
 * values, which the vector and blob tests compare along with the data. Decoding accepts missing
 * padding but refuses other faults, and a refusal must leave the caller's buffer as it was.
 */
#include "engine/util/Base64.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace kestro {
namespace base64_test {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Works out the expected sum separately from the encoder: a byte 0xff counts as -1, not as 255.
std::int64_t signedSum(const std::vector<std::uint8_t>& bytes) {
    std::int64_t sum = 0;
    for (const auto b : bytes)
        sum += static_cast<std::int8_t>(b);
    return sum;
}

// The system's base64 tool, as an independent reference.
bool referenceEncode(const std::string& path, std::string& out) {
    // The path stands in single quotes for the shell, so it must not contain one itself. The
    // option -w0 turns off line wrapping, which would put line breaks into the reference text.
    const std::string command = "base64 -w0 < '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    out.clear();
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // A missing tool makes the shell exit with an error, so it is noticed here even though popen
    // succeeded.
    return ::pclose(pipe) == 0;
}

TEST(Base64, Rfc4648VectorsAndSums) {
    struct Case { std::string bytes; const char* text; std::int64_t sum; };
    // The last three rows have bytes above 0x7f: 80 00 7f gives -128 + 0 + 127 = -1, and fb ff
    // gives -5 - 1 = -6. The explicit length 3 is needed because the string would otherwise end at
    // the zero byte.
    const Case cases[] = {
        {"", "", 0},
        {"f", "Zg==", 102},
        {"fo", "Zm8=", 213},
        {"foo", "Zm9v", 324},
        {"foob", "Zm9vYg==", 422},
        {"fooba", "Zm9vYmE=", 519},
        {"foobar", "Zm9vYmFy", 633},
        {"abc", "YWJj", 294},
        {"ab", "YWI=", 195},
        {"\xff", "/w==", -1},
        {std::string("\x80\x00\x7f", 3), "gAB/", -1},
        {"\xfb\xff", "+/8=", -6},
    };
    for (const auto& c : cases) {
        // The outputs start with old contents, so a function that appends or forgets to set one
        // fails.
        std::string text = "old";
        EXPECT_EQ(base64Encode(c.bytes.data(), c.bytes.size(), text), c.sum) << c.text;
        EXPECT_EQ(text, c.text);

        std::vector<std::uint8_t> decoded{1, 2, 3};
        std::size_t count = 99;
        std::int64_t sum = 99;
        ASSERT_TRUE(base64Decode(c.text, count, sum, decoded)) << c.text;
        EXPECT_EQ(decoded, bytesOf(c.bytes)) << c.text;
        EXPECT_EQ(count, c.bytes.size());
        EXPECT_EQ(sum, c.sum);
    }
}

TEST(Base64, MatchesTheSystemToolOnRandomBlobs) {
    test::TempFolder dir;
    const std::string path = dir / "blob";
    // The fixed seed gives the same blobs on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    std::vector<std::size_t> sizes;
    // Sizes 0 to 20 meet each remainder of a division by three several times, and so each kind of
    // padding.
    for (std::size_t n = 0; n <= 20; ++n)
        sizes.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 1000u, 4096u, 65537u})
        sizes.push_back(n);
    for (const std::size_t size : sizes) {
        std::vector<std::uint8_t> blob(size);
        for (auto& b : blob)
            b = static_cast<std::uint8_t>(random());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the shell reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(size));
        std::string expected;
        if (!referenceEncode(path, expected))
            GTEST_SKIP() << "base64 tool not available";

        std::string text;
        const std::int64_t sum = base64Encode(blob.data(), blob.size(), text);
        EXPECT_EQ(text, expected) << size;
        EXPECT_EQ(sum, signedSum(blob)) << size;

        std::vector<std::uint8_t> decoded;
        std::size_t count = 0;
        std::int64_t decodedSum = 0;
        ASSERT_TRUE(base64Decode(expected, count, decodedSum, decoded)) << size;
        EXPECT_EQ(decoded, blob) << size;
        EXPECT_EQ(count, size);
        EXPECT_EQ(decodedSum, sum);
    }
}

TEST(Base64, UnpaddedAndShortPaddedFinalGroupsDecode) {
    struct Case { const char* text; const char* bytes; };
    // A final group of two characters holds one byte and one of three holds two, so the length is
    // known without the padding. "YQ=" has just one of its two marks.
    const Case cases[] = {{"YWI", "ab"}, {"YQ", "a"}, {"YQ=", "a"}, {"YWJjYQ", "abca"}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> decoded;
        std::size_t count = 0;
        std::int64_t sum = 0;
        ASSERT_TRUE(base64Decode(c.text, count, sum, decoded)) << c.text;
        EXPECT_EQ(decoded, bytesOf(c.bytes)) << c.text;
        EXPECT_EQ(count, decoded.size());
    }
}

TEST(Base64, MalformedTextIsRefusedAndLeavesTheBufferAlone) {
    struct Case { const char* text; const char* error; };
    // An incomplete group is reported at its start, so "YWJjY" gives 4, while a bad character is
    // reported at its own place. A "=" before the second character of a group is itself a bad
    // character, as in "Y===" at offset 1. Anything after complete or partial padding is refused,
    // even a valid group.
    const Case cases[] = {
        {"Y", "base64Decode: incomplete final group at offset 0"},
        {"YWJjY", "base64Decode: incomplete final group at offset 4"},
        {"YW J", "base64Decode: invalid character at offset 2"},
        {"YWJj\n", "base64Decode: invalid character at offset 4"},
        {"Y*Jj", "base64Decode: invalid character at offset 1"},
        {"YWJ\xc3", "base64Decode: invalid character at offset 3"},
        {"====", "base64Decode: invalid character at offset 0"},
        {"Y===", "base64Decode: invalid character at offset 1"},
        {"YQ=Y", "base64Decode: data after padding at offset 3"},
        {"YQ==YQ==", "base64Decode: data after padding at offset 4"},
        {"YWI=YQ", "base64Decode: data after padding at offset 4"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        std::vector<std::uint8_t> buffer{9, 9};
        std::size_t count = 5;
        std::int64_t sum = 5;
        EXPECT_FALSE(base64Decode(c.text, count, sum, buffer)) << c.text;
        EXPECT_EQ(buffer, (std::vector<std::uint8_t>{9, 9})) << c.text;
        // Count and sum are set to zero while the buffer keeps its bytes, so a caller has to go by
        // the return value.
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(sum, 0);
        EXPECT_TRUE(log.containsError(c.error)) << c.text;
    }
}

} // namespace base64_test
} // namespace kestro
