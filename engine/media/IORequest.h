#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <deque>

namespace kestro {

class AudioFile;
class Streamer;

// One unit of disk work for the streamer's thread. Requests are recycled
// through three pools of at most 21 spares (reads and frees, writes with
// their buffers, closes), so steady streaming allocates nothing.
struct IORequest {
    enum Kind : std::int32_t { IO_READ = 0, IO_FREE = 1, IO_WRITE = 2, IO_CLOSE = 3, IO_CALL = 4 };

    std::uint32_t count = 0;    // IO_WRITE: float samples in buffer
    std::uint32_t capacity = 0; // IO_WRITE: buffer bytes
    std::uint32_t block = 0;    // IO_READ, IO_FREE: block index
    AudioFile* file = nullptr;  // not owned
    float* buffer = nullptr;    // IO_WRITE: owned, kept in the pool
    std::int32_t kind = IO_READ;
    std::function<void()> call; // IO_CALL: work posted by non-render code

    static constexpr std::size_t kPoolLimit = 21;

    ~IORequest() { delete[] buffer; }

    // A request from the pool of kind (a new one when the pool is empty or,
    // on the render thread, busy). Any thread.
    static IORequest* take(std::int32_t kind);
    // Offers an executed request back to its pool; false (and the caller
    // deletes it) when the pool is full.
    static bool release(IORequest* request);
    // A write request with a buffer of at least capacity samples, or null
    // when the file is closing or no buffer could be had (logged).
    static IORequest* getWriteRequest(AudioFile* file, std::uint32_t capacity);
    // Flushes the file, then closes it: at once when direct (no request of
    // it may be queued), else behind its queued requests on the disk thread.
    static void createCloseRequest(Streamer& streamer, AudioFile* file, bool direct);

    // Tests and start-up: spares in each pool; fill the read pool.
    static std::size_t poolSize(std::int32_t kind);
    static void prefillReadPool(std::size_t count);
    // Disk thread at its end: deletes every spare.
    static void clearPools();
};

} // namespace kestro
