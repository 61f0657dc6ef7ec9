/*
 * Checks that VSTFxBank reads and writes bank and program files with exact sizes and rejects
 * records whose sizes do not fit. Small builders assemble big-endian files by hand, so reading is
 * tested without relying on the class's own writer, and single fields can be damaged afterwards.
 * The later tests go the other way: they create a bank, write it, and read it back with the class
 * or with a separate script. The sizes used throughout are 156 bytes for a bank header and 56 plus
 * 4 per parameter for a program.
 */
#include "hosting/vst2/VSTFxBank.h"

#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kestro::vstfxbank_test {

using Bytes = std::vector<std::uint8_t>;

// Writes v with its highest byte first, so 0x41424344 becomes 41 42 43 44. The buffer grows with
// zeros only when the field lies past its end; otherwise the bytes are overwritten in place, which
// lets tests damage a finished file.
void put(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

// A program record in file layout at the end of b.
void program(Bytes& b, std::uint32_t numParams, float value) {
    // The start is fixed here because each put below may grow b.
    const std::size_t at = b.size();
    put(b, at, VSTFxBank::kCcnK);
    // The size field leaves out the 8 bytes of the magic and the field itself: two parameters give
    // 56 here for a record of 64 bytes.
    put(b, at + 4, 48 + 4 * numParams);
    put(b, at + 8, VSTFxBank::kFxCk);
    put(b, at + 12, 1);
    put(b, at + 24, numParams);
    // The puts so far end at byte 28, so the record must be extended to 56 before the name is
    // copied in behind them.
    b.resize(at + 56, 0);
    std::memcpy(b.data() + at + 28, "Name", 4);
    for (std::uint32_t i = 0; i < numParams; ++i) {
        std::uint32_t bits;
        // The float is copied bit by bit into an integer so that put can store it in big-endian
        // order too.
        std::memcpy(&bits, &value, 4);
        put(b, at + 56 + 4 * i, bits);
    }
}

// The size field at byte 4 stays zero, and the banks built on this header are still accepted.
Bytes bankHeader(std::uint32_t programs, std::uint32_t version = 1) {
    Bytes b;
    put(b, 0, VSTFxBank::kCcnK);
    put(b, 8, VSTFxBank::kFxBk);
    put(b, 12, version);
    put(b, 16, 0x41424344);
    put(b, 24, programs);
    b.resize(156, 0);
    return b;
}

Bytes regularBank(std::uint32_t programs, std::uint32_t params, std::uint32_t version = 1) {
    Bytes b = bankHeader(programs, version);
    for (std::uint32_t i = 0; i < programs; ++i)
        program(b, params, 0.5f);
    return b;
}

// The size written at byte "at" and the number of data bytes that follow are separate arguments,
// so a record can claim more than it holds.
Bytes chunkRecord(std::uint32_t magic, std::size_t at, std::uint32_t size, std::size_t actual) {
    Bytes b;
    put(b, 0, VSTFxBank::kCcnK);
    put(b, 8, magic);
    put(b, 12, 1);
    b.resize(at, 0);
    put(b, at, size);
    b.resize(at + 4 + actual, 7);
    return b;
}

TEST(VSTFxBankTest, ReadingChecksEverySize) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    // Three programs of 64 bytes behind the header make 348 bytes; one byte less cuts into the
    // last value.
    Bytes truncated = regularBank(3, 2);
    truncated.pop_back();
    Bytes badProgramMagic = regularBank(2, 2);
    // 156 + 64 + 8 is the inner magic of the second program, so the first one is still valid when
    // the walk reaches the damage.
    put(badProgramMagic, 156 + 64 + 8, VSTFxBank::kFPCh);
    // Programs of different sizes are walked by their own sizes.
    Bytes mixed = bankHeader(2);
    // These programs take 72 and 60 bytes, so the second starts at 228. Using the first size for
    // both would ask for 300 bytes of a file of 288.
    program(mixed, 4, 0.25f);
    program(mixed, 1, 0.75f);
    Bytes hugeCount = bankHeader(1);
    program(hugeCount, 2, 0.5f);
    // In 32 bits the product becomes -64 and the record's end 156 + 56 - 64 = 148, which would
    // seem to fit into the 220 bytes present.
    put(hugeCount, 156 + 24, 0xFFFFFFF0u);  // 4 x numParams wraps in 32 bits
    const Case cases[] = {
        {"regular bank", regularBank(3, 2), true},
        {"version 0", regularBank(1, 2, 0), true},
        {"version 2", regularBank(1, 2, 2), false},
        {"last program past the end", truncated, false},
        {"program not FxCk", badProgramMagic, false},
        {"mixed program sizes", mixed, true},
        {"numParams that wraps", hugeCount, false},
        {"bank chunk", chunkRecord(VSTFxBank::kFBCh, 156, 10, 10), true},
        {"bank chunk one byte short", chunkRecord(VSTFxBank::kFBCh, 156, 11, 10), false},
        {"program chunk one byte short", chunkRecord(VSTFxBank::kFPCh, 56, 11, 10), false},
        {"program chunk size that wraps", chunkRecord(VSTFxBank::kFPCh, 56, 0xFFFFFFFFu, 10), false},
        {"shorter than a header", Bytes(27, 0), false},
        {"unknown magic", chunkRecord(0x41414141, 56, 0, 0), false},
    };
    for (const Case& c : cases) {
        VSTFxBank bank;
        EXPECT_EQ(bank.readMemory(c.bytes.data(), c.bytes.size()), c.ok) << c.what;
        // A failed read has to leave the bank empty, with no partly read programs.
        EXPECT_EQ(bank.empty(), !c.ok) << c.what;
    }
    VSTFxBank bank;
    ASSERT_TRUE(bank.readMemory(mixed.data(), mixed.size()));
    ASSERT_EQ(bank.programCount(), 2u);
    EXPECT_EQ(bank.programParamCount(1), 1);
    EXPECT_EQ(bank.programValue(1, 0), 0.75f);
    EXPECT_EQ(bank.programValue(1, 1), 0.0f);  // beyond its own values
    EXPECT_EQ(bank.fxID(), 0x41424344);
}

TEST(VSTFxBankTest, CreatedRecordsHaveThePublishedSizes) {
    struct Case {
        std::int32_t programs, params;
        bool isProgram;
        std::size_t length;
    };
    // Worked out: 156 + 3 x 64 = 348, 156 + 3 x 72 = 372, a lone program 56 + 8 = 64, and a bank
    // without programs just its header.
    const Case cases[] = {{3, 2, false, 348}, {3, 4, false, 372}, {1, 2, true, 64}, {0, 5, false, 156}};
    for (const Case& c : cases) {
        VSTFxBank bank;
        ASSERT_TRUE(bank.create(c.programs, c.params, c.isProgram));
        EXPECT_EQ(bank.length(), c.length);
        EXPECT_EQ(bank.toFileBytes().size(), c.length);
    }
}

TEST(VSTFxBankTest, WrittenBanksReadBackAndNamesAreCut) {
    VSTFxBank bank;
    ASSERT_TRUE(bank.create(3, 2, false));
    bank.setIds(0x56467831, 7);
    // This text has 28 characters. The name field has 28 bytes including its terminator, so the
    // final dot is lost.
    bank.setProgramName(0, "A name of exactly thirty ch.");
    bank.setProgramName(2, "Third");
    bank.setProgramValue(1, 1, 0.125f);
    const Bytes file = bank.toFileBytes();
    EXPECT_EQ(file[0], 'C');
    EXPECT_EQ(file[8], 'F');
    VSTFxBank back;
    ASSERT_TRUE(back.readMemory(file.data(), file.size()));
    EXPECT_EQ(back.programName(0), "A name of exactly thirty ch");  // 27 characters
    EXPECT_EQ(back.programName(2), "Third");
    EXPECT_EQ(back.programValue(1, 1), 0.125f);
    EXPECT_EQ(back.fxID(), 0x56467831);
    EXPECT_EQ(back.fxVersion(), 7);

    VSTFxBank chunk;
    const char data[] = "opaque";
    // sizeof counts the terminator, so 7 bytes are stored behind the 60 of header and chunk size,
    // and the data can be compared as a string below.
    ASSERT_TRUE(chunk.createChunk(data, sizeof data, true));
    const Bytes chunkFile = chunk.toFileBytes();
    EXPECT_EQ(chunkFile.size(), 60 + sizeof data);
    VSTFxBank chunkBack;
    ASSERT_TRUE(chunkBack.readMemory(chunkFile.data(), chunkFile.size()));
    EXPECT_TRUE(chunkBack.isChunk());
    EXPECT_EQ(chunkBack.chunkSize(), sizeof data);
    EXPECT_STREQ(reinterpret_cast<const char*>(chunkBack.chunkData()), "opaque");
}

// Saving over a bank on a disk that fills keeps the bank saved before, and
// leaves no other file.
TEST(VSTFxBankTest, ABankSavedOverAnotherOnAFullDiskKeepsTheOld) {
    test::TempFolder folder;
    VSTFxBank bank;
    ASSERT_TRUE(bank.create(3, 2, false));
    bank.setProgramName(1, "Kept");
    const std::string fxb = folder.path() + "/bank.fxb";
    ASSERT_TRUE(bank.write(fxb));
    bank.setProgramName(1, "Lost");
    {
        // The bank needs 348 bytes, so a limit of 64 makes the write fail partway. The limit ends
        // with the block, before the file is read again.
        test::FileSizeLimit full(64);
        EXPECT_FALSE(bank.write(fxb));
    }
    VSTFxBank again;
    ASSERT_TRUE(again.read(fxb));
    EXPECT_EQ(again.programName(1), "Kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
}

// Our files as an independent reader sees them (tests/hosting/vst2/fxb_reader.py).
TEST(VSTFxBankTest, FilesParseWithAnIndependentReader) {
    test::TempFolder folder;
    VSTFxBank bank;
    ASSERT_TRUE(bank.create(3, 2, false));
    bank.setIds(0x56467831, 1);
    bank.setProgramName(1, "Second");
    bank.setProgramValue(2, 1, 0.75f);
    const std::string fxb = folder.path() + "/bank.fxb";
    ASSERT_TRUE(bank.write(fxb));
    VSTFxBank program;
    ASSERT_TRUE(program.create(1, 2, true));
    program.setIds(0x56467831, 1);
    program.setProgramName(0, "Solo");
    program.setProgramValue(0, 0, 0.5f);
    const std::string fxp = folder.path() + "/program.fxp";
    ASSERT_TRUE(program.write(fxp));
    const std::string script = vorbel::test::besideTestProgram(VORBEL_FXB_READER);
    const std::string command = std::string(VORBEL_PYTHON3) + " '" + script + "' '" + fxb + "' '" + fxp + "'";
    // The script gets both paths in quotes and reports success by exit code 0. A layout error
    // shared by the class's reader and writer would go unnoticed in a plain round trip.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    VSTFxBank again;
    ASSERT_TRUE(again.read(fxb));
    EXPECT_EQ(again.programName(1), "Second");
}

} // namespace kestro::vstfxbank_test
