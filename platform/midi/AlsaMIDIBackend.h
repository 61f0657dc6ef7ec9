#pragma once

#include "platform/midi/MIDIEndpointTable.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kestro {

// One endpoint of the ALSA backend: the sequencer port it stands for.
struct AlsaMIDIEndpoint {
    MIDIEndpointInfo info;
    int client = -1;
    int port = -1;
    bool own = false;
    std::vector<MIDIPacketReceiver*> receivers;
};

// The ALSA sequencer as a MIDI backend. The process is one sequencer
// client: it bears the client name, owns the process's own ports (inputs
// other clients write to, outputs they subscribe to), a hidden input port
// that subscribes to the sources the system reads, a hidden output port it
// sends to destinations from, and a hidden port subscribed to the system's
// announce port, which reports ports that start, exit or change.
//
// Other clients' ports are endpoints by capability: a readable port is a
// source, a writable one a destination (a port that is both becomes two
// endpoints). An input thread decodes what arrives (snd_midi_event) into
// packets stamped with CLOCK_MONOTONIC and hands them to the receivers;
// sends are scheduled on an ALSA queue at their stamp (or sent at once when
// it has passed). No unique ids: setUniqueId answers Unsupported.
class AlsaMIDIBackend : public MIDIEndpointTable<AlsaMIDIEndpoint> {
public:
    // Null, with the reason, when /dev/snd/seq does not open or the
    // sequencer refuses a client.
    static std::unique_ptr<AlsaMIDIBackend> open(std::string& reason);
    ~AlsaMIDIBackend() override;
    AlsaMIDIBackend(const AlsaMIDIBackend&) = delete;
    AlsaMIDIBackend& operator=(const AlsaMIDIBackend&) = delete;

    const char* getName() const override { return "alsa"; }
    bool removeSetupListener(MIDISetupListener* listener) override;
    bool connectSource(std::int32_t source, MIDIPacketReceiver* receiver) override;
    bool disconnectSource(std::int32_t source, MIDIPacketReceiver* receiver) override;
    bool send(std::int32_t destination, const std::uint8_t* bytes, std::size_t count,
              std::uint64_t timeStampNanos) override;
    void setClientName(const std::string& name) override;
    std::int32_t createOwnPort(const std::string& name, bool input) override;
    bool renameOwnPort(std::int32_t index, const std::string& name) override;
    bool removeOwnPort(std::int32_t index) override;

    // Messages that found the sequencer's output full.
    std::uint64_t droppedSends() const { return droppedSends_.load(); }
    // The sequencer address ("client:port") of an endpoint, for peers such
    // as aseqdump and aplaymidi; false for an unknown index.
    bool addressOf(std::int32_t index, int& client, int& port);

private:
    struct Sequencer;
    // (client, port, is source): one endpoint.
    using Key = std::tuple<int, int, bool>;

    explicit AlsaMIDIBackend(std::unique_ptr<Sequencer> sequencer);
    void start();
    void enumerate();
    // Under mutex_: the endpoints of one port as its capabilities say.
    void addPortLocked(int client, int port, std::vector<MIDIEndpointInfo>* added);
    void removePortLocked(int client, int port, std::vector<std::int32_t>* removed);
    void inputLoop();
    void handleEvent(const void* event);
    void deliver(int client, int port, int toPort, const std::uint8_t* bytes, std::size_t count);
    void announce(int type, int client, int port);

    std::unique_ptr<Sequencer> seq_;
    std::mutex notifyMutex_;  // held while listeners are told
    std::map<Key, std::int32_t> byKey_;  // under mutex_
    std::thread input_;
    std::atomic<bool> quitting_{false};
    std::atomic<std::uint64_t> droppedSends_{0};
    std::vector<std::uint8_t> decoded_;  // the input thread's
};

} // namespace kestro
