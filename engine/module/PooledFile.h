#pragma once

#include "engine/media/MediaPool.h"

#include <string>

namespace kestro {

// A file a module has chosen from the media pool, with the pool's
// reference that keeps it loaded while the choice lives. Made and released
// off the render thread; the render thread only reads file.
template <class File>
struct PooledFile {
    const File* file = nullptr; // null: the choice plays nothing
    std::string path;

    // Holds f (when not null) and takes its reference.
    void hold(MediaPool& pool, const File* f) {
        if (!f)
            return;
        file = f;
        path = f->path;
        pool.addRef(path, f);
    }

    // Gives back the reference of choice, when it holds a file, and frees
    // it; a null choice is nothing to do.
    static void release(PooledFile* choice) {
        if (!choice)
            return;
        if (choice->file)
            if (MediaPool* pool = MediaPool::get())
                pool->removeRef(choice->path, choice->file);
        delete choice;
    }
};

} // namespace kestro
