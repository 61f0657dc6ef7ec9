#pragma once

#include "platform/vst3/VST3ABI.h"

#include <cstdint>
#include <vector>

namespace kestro {

// An IBStream over memory: growing when it owns its bytes (getState), or a
// fixed window over a caller's buffer that it does not own (setState). Reads
// stop at the size, seeks beyond it are clamped. A grown stream stops at
// kMaxSize: a state is stored and read back with a 32-bit size, and a
// plug-in's write far past the end is refused rather than allocated.
class VST3MemoryStream : public vst3::IBStream {
public:
    static constexpr std::int64_t kMaxSize = 0x7FFFFFFF;

    VST3MemoryStream() = default;
    VST3MemoryStream(const void* data, std::int64_t size);
    virtual ~VST3MemoryStream() = default;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) override;
    vst3::tresult write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) override;
    vst3::tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) override;
    vst3::tresult tell(std::int64_t* pos) override;

    const std::uint8_t* data() const { return external_ ? external_ : owned_.data(); }
    std::int64_t size() const { return size_; }
    void rewind() { cursor_ = 0; }

private:
    std::vector<std::uint8_t> owned_;
    const std::uint8_t* external_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t cursor_ = 0;
};

} // namespace kestro
