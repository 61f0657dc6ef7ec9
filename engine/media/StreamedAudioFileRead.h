#pragma once

#include "engine/media/AudioFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestro {

// One loaded block of a streamed file: per channel a region of pre-roll
// frames (a copy of the frames before the block) then block frames, in the
// file's storage type (16-bit integers or 32-bit floats). Frames the file
// lacks are zero; validFrames tells how many are real (none in a block the
// file no longer holds). channels are the file's first 64 at most.
struct StreamBuffer {
    std::uint64_t firstFrame = 0;
    std::uint64_t size = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t blockFrames = 0;
    std::uint32_t blockIndex = 0;
    std::uint32_t bytesPerSample = 0;
    std::uint32_t channels = 0;
    std::uint32_t preRollFrames = 0;
    std::uint32_t validFrames = 0;

    // Frame i (-preRoll .. blockFrames - 1) of channel k as a float.
    float sample(std::uint32_t channel, std::int64_t frame) const;
};

struct StreamBlock {
    std::uint32_t index = 0;
    std::atomic<std::int32_t> useCount{0};
    bool keep = false;
    std::unique_ptr<StreamBuffer> buffer;
    std::atomic<std::int32_t> state{0}; // 0 not loaded, 1 read requested, 2 loaded
};

// A file played from disk in blocks of one second (one block of the whole
// file when it is shorter), each loaded by the disk thread one block ahead
// (or at once when asked synchronously). The first and last blocks are
// loaded and kept when the file opens.
//
// Locks: the block table is guarded by the file's mutex, held only for
// table changes; the back end is used under a mutex of its own, so a block
// is read without the table lock and installed under it. The render thread
// only try-locks the table (a busy table is an underflow).
class StreamedAudioFileRead : public AudioFile {
public:
    enum Flags : std::int32_t { kReadFirst = 2, kReadLast = 4, kFreeReturned = 32, kStayAfterUnderflow = 64 };

    // Opens path; throws AudioFileException when it is open for writing,
    // missing, unreadable or empty. Needs the Streamer.
    StreamedAudioFileRead(const std::string& path, std::uint32_t preRollFrames);
    ~StreamedAudioFileRead() override;

    // The block holding frame, or null (out of bound, not loaded yet). A
    // synchronous call loads a missing block on this thread; keep marks a
    // block so loaded to stay until the file closes. Every buffer handed
    // out must be given back with Streamer::returnBuffer.
    StreamBuffer* readBuffer(std::uint64_t frame, bool synchronous, bool keep);

    void executeRequest(IORequest& request) override;
    void freeBuffers() override;
    void flush() override {}

    std::uint32_t blockFrames() const { return size; }
    std::int32_t blockCount() const { return blockCount_; }
    // Tests: the state of block n (0 not loaded, 1 requested, 2 loaded).
    std::int32_t blockState(std::uint32_t n) const { return blocks_[n].state.load(); }
    std::uint32_t regionBytes() const { return regionBytes_; }
    std::int32_t flags = 102;

    // Counted by players for each block they needed and did not have.
    static std::atomic<std::uint64_t> underflows;

private:
    friend class Streamer;
    StreamBuffer* doAllocNewBuffer(std::uint32_t block, bool keep, bool addUse);
    void copyPreRoll(StreamBuffer& buffer, std::uint32_t block);
    void requestRead(std::uint32_t block);
    void freeBlock(StreamBlock& block);

    std::uint32_t preRollFrames_ = 0;
    std::uint32_t regionFrames_ = 0;
    std::uint32_t keptChannels_ = 0; // in each block, at most the pool's
    std::uint64_t filePosition_ = 0;
    std::uint32_t bufferBytes_ = 0;
    std::uint32_t regionBytes_ = 0;
    std::vector<std::uint8_t> deinterleave_;
    std::unique_ptr<StreamBlock[]> blocks_;
    std::int32_t blockCount_ = 0;
    std::mutex ioMutex_;
    bool cutShortLogged_ = false; // under ioMutex_
    class Streamer* streamer_ = nullptr; // taken once: its instance() locks
    bool inReadList_ = false;
};

} // namespace kestro
