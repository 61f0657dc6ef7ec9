#pragma once

#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

namespace kestro::test::midiseq {

constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kRate = 44100;
constexpr std::int64_t kQuarter = 22050;  // frames per quarter note at 120 BPM, 44.1 kHz

// A MIDI event at an absolute frame.
struct Sent {
    std::uint8_t status, data1, data2;
    std::int64_t frame;
    bool operator==(const Sent&) const = default;
};

inline void PrintTo(const Sent& s, std::ostream* os) {
    *os << std::hex << "{" << int(s.status) << " " << int(s.data1) << " " << int(s.data2) << std::dec << " @"
        << s.frame << "}";
}

// Runs a driven module M over absolute frames at 44.1 kHz, blocks of 512:
// input events at frames, output collected at frames. With follow(), a host
// source publishes before each block (position from `host`, default playing
// at 120 from frame 0).
template <class M>
struct ModuleRun {
    template <class... Args>
    explicit ModuleRun(Args&&... args) : m(std::forward<Args>(args)...) { m.changeContext(kBlock, kRate); }
    ~ModuleRun() { m.setSyncSource(nullptr); }

    struct Host {
        double ppq;
        bool playing;
        bool changed = false;
    };
    using HostAt = std::function<Host(std::int64_t block)>;

    void follow(HostAt at = nullptr) {
        host = at ? at : [](std::int64_t k) { return Host{static_cast<double>(k * kBlock) / kQuarter, true}; };
        m.setSyncSource(&source);
        source.addListener(&m);
    }

    std::vector<Sent> until(std::int64_t frames, const std::multimap<std::int64_t, Msg>& in = {}) {
        std::vector<Sent> out;
        while (now < frames) {
            if (host) {
                const Host h = host(now / kBlock);
                source.publish(h.ppq, h.playing, 120.0, kRate, kBlock, h.changed);
            }
            std::vector<Msg> events;
            for (auto it = in.lower_bound(now); it != in.end() && it->first < now + kBlock; ++it) {
                Msg e = it->second;
                e.offset = static_cast<std::int32_t>(it->first - now);
                events.push_back(e);
            }
            m.run(events);
            for (const MIDIEvent& e : m.out())
                out.push_back({e.status, e.data1, e.data2, now + e.offset});
            now += kBlock;
        }
        return out;
    }

    MIDIDriven<M> m;
    SyncTestSource source;
    HostAt host;
    std::int64_t now = 0;
};

// Plays m in blocks of b from frame 0 up to `end`, sending `msg` at each of
// `frames` (sorted); answers the frames of what it sends.
template <class M>
std::vector<std::int64_t> playedFrames(MIDIDriven<M>& m, const std::vector<std::int64_t>& frames, Msg msg,
                                       std::int32_t b, std::int64_t end) {
    std::vector<std::int64_t> out;
    std::size_t i = 0;
    for (std::int64_t now = 0; now < end; now += b) {
        std::vector<Msg> in;
        for (; i < frames.size() && frames[i] < now + b; ++i) {
            msg.offset = static_cast<std::int32_t>(frames[i] - now);
            in.push_back(msg);
        }
        m.run(in);
        for (const Msg& e : m.outMsgs())
            out.push_back(now + e.offset);
    }
    return out;
}

} // namespace kestro::test::midiseq
