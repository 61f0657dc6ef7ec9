/*
 * Reads, builds and writes VST2 bank and program files held in one byte buffer. In memory the
 * header words and parameter values are in machine order, and only parse and toFileBytes convert
 * from and to the big-endian file. programs_ holds the offset of each program's header within the
 * buffer, while chunk_ marks a buffer with one opaque block and no programs. Accessors work
 * directly on the buffer, so it has to be filled by a read or a create first.
 */
#include "hosting/vst2/VSTFxBank.h"

#include "platform/files/SafeFiles.h"
#include "platform/files/WholeFile.h"

#include <cstdio>
#include <cstring>

namespace kestro {

namespace {
namespace fxbank {

std::uint32_t loadBE(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void storeBE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t loadNative(const std::uint8_t* p) {
    // memcpy, because the words lie in a byte buffer and need not be aligned for a direct read.
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void storeNative(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Converts n 32-bit words at p between file and machine order.
void fromFile(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        storeNative(p + 4 * i, loadBE(p + 4 * i));
}

void toFile(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        storeBE(p + 4 * i, loadNative(p + 4 * i));
}

} // namespace fxbank
} // namespace

void VSTFxBank::clear() {
    data_.clear();
    programs_.clear();
    chunk_ = false;
}

std::int32_t VSTFxBank::header(std::size_t offset) const {
    // A header word beyond the buffer reads as 0, which makes this usable on an empty bank.
    if (data_.size() < offset + 4)
        return 0;
    return static_cast<std::int32_t>(fxbank::loadNative(data_.data() + offset));
}

bool VSTFxBank::read(const std::string& path) {
    clear();
    if (path.empty())
        return false;
    // A bank of a plug-in that keeps samples in its chunk may be large, but
    // its size field is 32 bits.
    constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;
    std::vector<std::uint8_t> bytes;
    return readWholeFile(path, bytes, kMaxFileSize) && readMemory(bytes.data(), bytes.size());
}

bool VSTFxBank::readMemory(const void* bytes, std::size_t length) {
    clear();
    // 28 bytes are the seven header words that parse converts without a further length check.
    if (!bytes || length < 28)
        return false;
    // The bytes are copied, and since clear has already run, the source must not be this bank's
    // own buffer. If parse fails halfway, the partly converted copy is dropped.
    data_.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length);
    if (!parse()) {
        clear();
        return false;
    }
    return true;
}

bool VSTFxBank::parse() {
    std::uint8_t* d = data_.data();
    const std::uint64_t length = data_.size();
    // The conversion comes first, since header reads machine order and the magic numbers are
    // compared that way.
    fxbank::fromFile(d, 7);
    if (header(0) != kCcnK || header(12) > 1)
        return false;
    const std::int32_t magic = header(8);
    if (magic == kFBCh || magic == kFPCh) {
        const std::uint64_t at = magic == kFBCh ? kBankHeader : kProgramHeader;
        if (length < at + 4)
            return false;
        fxbank::fromFile(d + at, 1);
        const std::uint64_t size = fxbank::loadNative(d + at);
        // Computed in 64 bits, so even a size of 0xFFFFFFFF cannot wrap around and pass. Bytes
        // after the chunk are accepted. The chunk's content is opaque and is not converted; only
        // its size word is.
        if (size + at + 4 > length)
            return false;
        chunk_ = true;
        return true;
    }
    if (magic == kFxCk) {
        // Going through the unsigned type turns a negative count into a huge one, which then fails
        // the length test.
        const std::uint64_t n = static_cast<std::uint32_t>(header(24));
        if (kProgramHeader + 4 * n > length)
            return false;
        fxbank::fromFile(d + kProgramHeader, static_cast<std::size_t>(n));
        // The file's own header is also the header of its single program, hence offset 0.
        programs_.push_back(0);
        return true;
    }
    if (magic == kFxBk) {
        // A count of zero or below runs no loop and gives a bank without programs.
        const std::int32_t count = header(24);
        std::uint64_t at = kBankHeader;
        for (std::int32_t i = 0; i < count; ++i) {
            // Each program is checked in two steps: its header must fit before it is converted,
            // and its values must fit before their count is used. Programs may differ in length,
            // so the next offset depends on this one's count.
            if (at + kProgramHeader > length)
                return false;
            fxbank::fromFile(d + at, 7);
            if (static_cast<std::int32_t>(fxbank::loadNative(d + at)) != kCcnK ||
                static_cast<std::int32_t>(fxbank::loadNative(d + at + 8)) != kFxCk)
                return false;
            const std::uint64_t n = fxbank::loadNative(d + at + 24);
            if (at + kProgramHeader + 4 * n > length)
                return false;
            fxbank::fromFile(d + at + kProgramHeader, static_cast<std::size_t>(n));
            programs_.push_back(static_cast<std::size_t>(at));
            at += kProgramHeader + 4 * n;
        }
        return true;
    }
    return false;
}

bool VSTFxBank::create(std::int32_t numPrograms, std::int32_t numParams, bool isProgram) {
    if (numParams < 0 || numPrograms < 0)
        return false;
    // For 2 programs of 3 parameters a program takes kProgramHeader + 12 bytes, and the second one
    // starts at kBankHeader + kProgramHeader + 12. With isProgram the number of programs plays no
    // part in the size.
    const std::size_t program = kProgramHeader + 4 * static_cast<std::size_t>(numParams);
    const std::size_t total = isProgram ? program : kBankHeader + static_cast<std::size_t>(numPrograms) * program;
    std::vector<std::uint8_t> fresh;
    try {
        // Allocated aside, so that running out of memory returns false with the old bank still in
        // place.
        fresh.assign(total, 0);
    } catch (...) {
        return false;
    }
    clear();
    data_ = std::move(fresh);
    auto writeProgram = [&](std::size_t at) {
        std::uint8_t* p = data_.data() + at;
        fxbank::storeNative(p, kCcnK);
        // The size word does not count itself or the word before it, hence the 8 less.
        fxbank::storeNative(p + 4, static_cast<std::uint32_t>(program - 8));
        fxbank::storeNative(p + 8, kFxCk);
        fxbank::storeNative(p + 12, 1);
        fxbank::storeNative(p + 24, static_cast<std::uint32_t>(numParams));
        programs_.push_back(at);
    };
    if (isProgram) {
        writeProgram(0);
        return true;
    }
    std::uint8_t* p = data_.data();
    fxbank::storeNative(p, kCcnK);
    fxbank::storeNative(p + 4, static_cast<std::uint32_t>(total - 8));
    fxbank::storeNative(p + 8, kFxBk);
    fxbank::storeNative(p + 12, 1);
    fxbank::storeNative(p + 24, static_cast<std::uint32_t>(numPrograms));
    for (std::int32_t i = 0; i < numPrograms; ++i)
        writeProgram(kBankHeader + static_cast<std::size_t>(i) * program);
    return true;
}

bool VSTFxBank::createChunk(const void* chunk, std::size_t size, bool isProgram) {
    // Layout: the header, then one word with the chunk's size, then the chunk. The bank and
    // program forms differ only in header length and magic.
    const std::size_t at = isProgram ? kProgramHeader : kBankHeader;
    std::vector<std::uint8_t> fresh;
    try {
        fresh.assign(at + 4 + size, 0);
    } catch (...) {
        return false;
    }
    clear();
    data_ = std::move(fresh);
    std::uint8_t* p = data_.data();
    fxbank::storeNative(p, kCcnK);
    fxbank::storeNative(p + 4, static_cast<std::uint32_t>(data_.size() - 8));
    fxbank::storeNative(p + 8, isProgram ? kFPCh : kFBCh);
    fxbank::storeNative(p + 12, 1);
    fxbank::storeNative(p + 24, 1);
    fxbank::storeNative(p + at, static_cast<std::uint32_t>(size));
    if (size)
        std::memcpy(p + at + 4, chunk, size);
    chunk_ = true;
    return true;
}

void VSTFxBank::setIds(std::int32_t fxID, std::int32_t fxVersion) {
    if (data_.size() < 28)
        return;
    fxbank::storeNative(data_.data() + 16, static_cast<std::uint32_t>(fxID));
    fxbank::storeNative(data_.data() + 20, static_cast<std::uint32_t>(fxVersion));
    // In a bank every program repeats the ids in its own header at the same offsets; in a single
    // program the words written above are already its own.
    if (header(8) == kFxBk)
        for (std::size_t at : programs_) {
            fxbank::storeNative(data_.data() + at + 16, static_cast<std::uint32_t>(fxID));
            fxbank::storeNative(data_.data() + at + 20, static_cast<std::uint32_t>(fxVersion));
        }
}

std::string VSTFxBank::programName(std::size_t program) const {
    if (program >= programs_.size())
        return {};
    const char* name = reinterpret_cast<const char*>(data_.data() + programs_[program] + 28);
    // Reads at most kNameSize - 1 bytes, so a stored name without a terminating zero does not run
    // on into the values.
    return std::string(name, strnlen(name, kNameSize - 1));
}

void VSTFxBank::setProgramName(std::size_t program, const std::string& name) {
    if (program >= programs_.size())
        return;
    char* field = reinterpret_cast<char*>(data_.data() + programs_[program] + 28);
    // The whole field is zeroed first, which removes the rest of a longer old name and keeps the
    // last byte as terminator; longer names are cut.
    std::memset(field, 0, kNameSize);
    std::memcpy(field, name.data(), std::min(name.size(), kNameSize - 1));
}

std::int32_t VSTFxBank::programParamCount(std::size_t program) const {
    if (program >= programs_.size())
        return 0;
    return static_cast<std::int32_t>(fxbank::loadNative(data_.data() + programs_[program] + 24));
}

float VSTFxBank::programValue(std::size_t program, std::size_t index) const {
    // The count is compared as unsigned, as parse checked it. A chunk has no programs, so this
    // gives 0 for it.
    if (program >= programs_.size() || index >= static_cast<std::uint32_t>(programParamCount(program)))
        return 0.0f;
    float v;
    std::memcpy(&v, data_.data() + programs_[program] + kProgramHeader + 4 * index, 4);
    return v;
}

void VSTFxBank::setProgramValue(std::size_t program, std::size_t index, float value) {
    if (program >= programs_.size() || index >= static_cast<std::uint32_t>(programParamCount(program)))
        return;
    std::memcpy(data_.data() + programs_[program] + kProgramHeader + 4 * index, &value, 4);
}

const std::uint8_t* VSTFxBank::chunkData() const {
    if (!chunk_)
        return nullptr;
    // The extra 4 skips the size word. The pointer leads into the bank's buffer and ends with the
    // next read, create or clear.
    return data_.data() + (header(8) == kFBCh ? kBankHeader : kProgramHeader) + 4;
}

std::size_t VSTFxBank::chunkSize() const {
    if (!chunk_)
        return 0;
    return fxbank::loadNative(data_.data() + (header(8) == kFBCh ? kBankHeader : kProgramHeader));
}

std::vector<std::uint8_t> VSTFxBank::toFileBytes() const {
    std::vector<std::uint8_t> out = data_;
    if (out.size() < 28)
        return {};
    std::uint8_t* d = out.data();
    // Magic and counts are taken from data_, which stays in machine order; the copy is already
    // being turned into file order.
    const std::int32_t magic = header(8);
    fxbank::toFile(d, 7);
    if (chunk_) {
        fxbank::toFile(d + (magic == kFBCh ? kBankHeader : kProgramHeader), 1);
        return out;
    }
    for (std::size_t program = 0; program < programs_.size(); ++program) {
        const std::size_t at = programs_[program];
        const auto n = static_cast<std::size_t>(programParamCount(program));
        // Only in a bank do programs have headers of their own. For a single program that header
        // was converted above, and a second pass would swap it back on a little-endian machine.
        if (magic == kFxBk)
            fxbank::toFile(d + at, 7);
        fxbank::toFile(d + at + kProgramHeader, n);
    }
    return out;
}

bool VSTFxBank::write(const std::string& path) const {
    const std::vector<std::uint8_t> bytes = toFileBytes();
    if (bytes.empty())
        return false;
    // Beside the file and renamed over it: a bank saved over another keeps
    // the old one when the write fails.
    return writeFileSafely(path, bytes.data(), bytes.size(), this);
}

} // namespace kestro
