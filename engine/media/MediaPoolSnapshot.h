#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class KxAudioFile;

// A read-only copy of the pool's audio files in load order, published on
// every load and unload for the render thread (which must not touch the
// pool's maps). Entries stay valid while the snapshot is held.
struct MediaPoolSnapshot {
    struct Entry {
        std::string path;
        const KxAudioFile* file = nullptr;  // null for a missing entry
        // The pool entry, the same while a missing entry is filled in place
        // and never reused by a later one.
        std::uint64_t entry = 0;
    };
    std::vector<Entry> audio;
};

// Publishes snapshots and frees retired ones (and files unloaded while a
// reader may still see them) once no reader holds any. Publishing and
// reclaiming on the GUI thread; reading on any thread, lock-free, no
// allocation.
class MediaPoolSnapshots {
public:
    // Holds the current snapshot for the reader's scope.
    class Reader {
    public:
        explicit Reader(MediaPoolSnapshots& owner) : owner_(owner) {
            owner_.readers_.fetch_add(1, std::memory_order_seq_cst);
            snapshot_ = owner_.current_.load(std::memory_order_seq_cst);
        }
        ~Reader() { owner_.readers_.fetch_sub(1, std::memory_order_seq_cst); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // Never null.
        const MediaPoolSnapshot& operator*() const { return *snapshot_; }
        const MediaPoolSnapshot* operator->() const { return snapshot_; }

    private:
        MediaPoolSnapshots& owner_;
        const MediaPoolSnapshot* snapshot_ = nullptr;
    };

    MediaPoolSnapshots();
    ~MediaPoolSnapshots();

    // GUI thread. Takes ownership of next; the old one is retired.
    void publish(MediaPoolSnapshot* next);
    // GUI thread. Deletes `doomed` once no reader can see it.
    void retireFile(class MediaFile* doomed);
    // GUI thread (idle tick, publish): frees what is retired when no reader is in.
    void reclaim();
    std::size_t retiredCount() const { return retired_.size() + retiredFiles_.size(); }

private:
    std::atomic<const MediaPoolSnapshot*> current_;
    std::atomic<std::int32_t> readers_{0};
    std::vector<const MediaPoolSnapshot*> retired_;
    std::vector<class MediaFile*> retiredFiles_;
};

} // namespace kestro
