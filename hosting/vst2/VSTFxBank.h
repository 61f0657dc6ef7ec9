#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// One FXP program or FXB bank in the published VST2 preset format, held in
// the machine's byte order (names and chunk bytes as they are). Reading
// checks every size against the data, unsigned and in 64 bits, and walks a
// bank's programs by their own sizes; any failure leaves the object empty.
//
// Record layout (big-endian in files): chunkMagic 'CcnK', byteSize, fxMagic
// ('FxCk' values, 'FPCh' program chunk, 'FxBk' programs, 'FBCh' bank
// chunk), version, fxID, fxVersion, numParams or numPrograms, then a
// 28-byte name (programs) or 128 reserved bytes (banks), then the values,
// the programs or a size and a chunk.
//
// Any thread but the render thread; objects are local to one call.
class VSTFxBank {
public:
    static constexpr std::int32_t kCcnK = 0x43636e4b;
    static constexpr std::int32_t kFxCk = 0x4678436b;
    static constexpr std::int32_t kFPCh = 0x46504368;
    static constexpr std::int32_t kFxBk = 0x4678426b;
    static constexpr std::int32_t kFBCh = 0x46424368;
    static constexpr std::size_t kProgramHeader = 56;
    static constexpr std::size_t kBankHeader = 156;
    static constexpr std::size_t kNameSize = 28;

    VSTFxBank() = default;
    virtual ~VSTFxBank() = default;

    bool read(const std::string& path);
    // bytes in file layout (big-endian).
    bool readMemory(const void* bytes, std::size_t length);
    // An empty record: one 'FxCk' program (isProgram) or an 'FxBk' bank of
    // numPrograms programs; fxID and fxVersion 0.
    bool create(std::int32_t numPrograms, std::int32_t numParams, bool isProgram);
    // A chunk record: 'FPCh' (isProgram) or 'FBCh' holding the bytes.
    bool createChunk(const void* chunk, std::size_t size, bool isProgram);
    // The record in file layout; empty when there is none.
    std::vector<std::uint8_t> toFileBytes() const;
    bool write(const std::string& path) const;

    bool empty() const { return data_.empty(); }
    std::size_t length() const { return data_.size(); }
    bool isChunk() const { return chunk_; }
    std::int32_t fxMagic() const { return header(8); }
    std::int32_t fxID() const { return header(16); }
    std::int32_t fxVersion() const { return header(20); }
    std::int32_t count() const { return header(24); }  // numParams or numPrograms
    void setIds(std::int32_t fxID, std::int32_t fxVersion);

    // Programs of a regular bank, walked by their own sizes.
    std::size_t programCount() const { return programs_.size(); }
    std::string programName(std::size_t program) const;
    void setProgramName(std::size_t program, const std::string& name);
    std::int32_t programParamCount(std::size_t program) const;
    float programValue(std::size_t program, std::size_t index) const;
    void setProgramValue(std::size_t program, std::size_t index, float value);
    // A single 'FxCk' program record: the record itself is program 0.
    // Chunk records: the chunk bytes and their size.
    const std::uint8_t* chunkData() const;
    std::size_t chunkSize() const;

private:
    std::int32_t header(std::size_t offset) const;
    void clear();
    bool parse();

    std::vector<std::uint8_t> data_;
    std::vector<std::size_t> programs_;  // offsets of the program records
    bool chunk_ = false;
};

} // namespace kestro
