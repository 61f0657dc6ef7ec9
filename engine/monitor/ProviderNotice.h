#pragma once

#include <cstdint>

namespace kestro {

class AudioDataProvider;
class AudioContextProvider;

// What a waveform view hears from the providers it shows.
enum DataNoticeKind : std::int32_t { DataAboutToChange = 0, DataChanged = 1, DataProviderGone = 2 };
enum ContextNoticeKind : std::int32_t { ContextProviderGone = 0, MarkersMoved = 1 };

struct ProviderNotice {
    std::int32_t kind = 0;
    const void* provider = nullptr;
};

class AudioDataProviderListener {
public:
    virtual ~AudioDataProviderListener() = default;
    // Any thread but the render thread: views take notices from the idle
    // threads and the GUI thread alike.
    virtual void providerNotice(const ProviderNotice& notice) = 0;
};

class AudioContextProviderListener {
public:
    virtual ~AudioContextProviderListener() = default;
    virtual void providerNotice(const ProviderNotice& notice) = 0;
};

} // namespace kestro
