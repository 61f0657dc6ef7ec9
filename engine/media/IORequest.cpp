/*
 * Recycles disk requests between the threads that queue them and the one that runs them. A request
 * is taken from the pool of its kind, filled in, queued and, once executed, offered back through
 * release; a refused one stays with the caller. Each pool has its own mutex, so reads, writes and
 * closes do not contend for one lock.
 */
#include "engine/media/IORequest.h"

#include "engine/media/AudioFile.h"
#include "engine/media/Streamer.h"
#include "platform/log/TraceLog.h"

#include <chrono>
#include <new>
#include <thread>

namespace kestro {

namespace {
// Process-wide spares; the render thread only try-locks them.
struct RequestPool {
    std::mutex mutex;
    std::deque<IORequest*> spares;
};
RequestPool readPool, writePool, closePool;

// Frees share the read pool. IO_CALL also maps here, but release never puts one back.
RequestPool& poolOf(std::int32_t kind) {
    if (kind == IORequest::IO_WRITE)
        return writePool;
    if (kind == IORequest::IO_CLOSE)
        return closePool;
    return readPool;
}
} // namespace

IORequest* IORequest::take(std::int32_t kind) {
    RequestPool& pool = poolOf(kind);
    IORequest* request = nullptr;
    if (pool.mutex.try_lock()) {
        if (!pool.spares.empty()) {
            request = pool.spares.front();
            pool.spares.pop_front();
        }
        pool.mutex.unlock();
    }
    if (!request)
        request = new (std::nothrow) IORequest();
    // The buffer and capacity are left as they are: a recycled write request still carries them,
    // and getWriteRequest decides from them whether to reallocate.
    if (request) {
        request->kind = kind;
        request->file = nullptr;
        request->block = 0;
        request->count = 0;
    }
    return request;
}

bool IORequest::release(IORequest* request) {
    if (!request || request->kind == IO_CALL)
        return false;
    RequestPool& pool = poolOf(request->kind);
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.spares.size() >= kPoolLimit)
        return false;
    request->file = nullptr;
    pool.spares.push_back(request);
    return true;
}

std::size_t IORequest::poolSize(std::int32_t kind) {
    RequestPool& pool = poolOf(kind);
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.spares.size();
}

void IORequest::prefillReadPool(std::size_t count) {
    std::lock_guard<std::mutex> lock(readPool.mutex);
    // Tops up to the smaller of count and the limit: with 5 spares, a count of 8 adds 3, and a
    // count of 50 adds 16.
    while (readPool.spares.size() < count && readPool.spares.size() < kPoolLimit)
        readPool.spares.push_back(new IORequest());
}

void IORequest::clearPools() {
    for (RequestPool* pool : {&readPool, &writePool, &closePool}) {
        std::lock_guard<std::mutex> lock(pool->mutex);
        for (IORequest* request : pool->spares)
            delete request;
        pool->spares.clear();
    }
}

IORequest* IORequest::getWriteRequest(AudioFile* file, std::uint32_t capacity) {
    if (!file || file->isClosing())
        return nullptr;
    IORequest* request = take(IO_WRITE);
    if (!request)
        return nullptr;
    const std::uint32_t bytes = capacity * file->bytesPerSample;
    if (!request->buffer || request->capacity < bytes) {
        delete[] request->buffer;
        request->buffer = new (std::nothrow) float[capacity]();
        if (!request->buffer) {
            // The capacity still describes the buffer just freed, so #2 means a failed regrowth
            // and #1 a failed first allocation.
            TraceLog::error(request->capacity ? "major error getWriteRequest #2" : "major error getWriteRequest #1");
            delete request;
            return nullptr;
        }
        request->capacity = bytes;
    }
    request->kind = IO_WRITE;
    request->block = 0;
    request->count = capacity;
    request->file = file;
    return request;
}

void IORequest::createCloseRequest(Streamer& streamer, AudioFile* file, bool direct) {
    if (!file)
        return;
    // The flush comes before closing is set, because getWriteRequest returns null for a closing
    // file and the last samples could then get no request.
    file->flush();
    if (direct) {
        streamer.doCloseFile(file, true);
        return;
    }
    file->closing.store(true, std::memory_order_release);
    IORequest* request = take(IO_CLOSE);
    request->file = file;
    // Closes come from the GUI thread, which may wait for room: closing
    // here instead could run ahead of the file's queued requests.
    while (!streamer.addToRequestQueue(request))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace kestro
