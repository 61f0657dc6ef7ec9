// The ALSA sequencer backend. One handle serves both ways; every call on it
// is made under the sequencer's lock, which the input thread takes only to
// read what poll said is there. Listeners and receivers are called without
// that lock, so they may query the backend.

#include "platform/midi/AlsaMIDIBackend.h"

#include "platform/clock/HostClock.h"
#include "platform/log/TraceLog.h"
#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISetupListener.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestro {

namespace {
namespace alsa_backend {

constexpr char kSequencerDevice[] = "/dev/snd/seq";
constexpr char kVirtualInterface[] = "virtual";
constexpr char kAlsaInterface[] = "alsa";
constexpr std::size_t kCodecBuffer = 65536;
// Capabilities say what other clients may do with a port, so one they can read is a source here
// and one they can write is a destination. Both bits are asked for: plain access and access by
// subscription.
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kHiddenType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

} // namespace alsa_backend
} // namespace

// The sequencer client and what hangs on it. Each handle starts as null or -1 and the destructor
// frees what is set, so open() may give up at any step by returning. Closing the client also ends
// its ports and queue.
struct AlsaMIDIBackend::Sequencer {
    ~Sequencer() {
        if (encoder)
            snd_midi_event_free(encoder);
        if (decoder)
            snd_midi_event_free(decoder);
        if (handle)
            snd_seq_close(handle);
        if (wake[0] >= 0)
            ::close(wake[0]);
        if (wake[1] >= 0)
            ::close(wake[1]);
    }

    // Innermost of the three locks: where they nest, notifyMutex_ comes first, then the table lock
    // mutex_, then this one. Code that holds this lock must not reach for either of the others.
    std::mutex lock;
    snd_seq_t* handle = nullptr;
    int client = -1;
    int inputPort = -1;     // subscribes to the sources read
    int outputPort = -1;    // sends to system destinations
    int announcePort = -1;  // hears the system's announcements
    int queue = -1;
    std::uint64_t queueStart = 0;  // monotonic time at queue time 0
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int wake[2] = {-1, -1};
};

std::unique_ptr<AlsaMIDIBackend> AlsaMIDIBackend::open(std::string& reason) {
    const int probe = ::open(alsa_backend::kSequencerDevice, O_RDWR | O_CLOEXEC);
    if (probe < 0) {
        reason = std::string(alsa_backend::kSequencerDevice) + ": " + std::strerror(errno);
        return nullptr;
    }
    ::close(probe);
    auto s = std::make_unique<Sequencer>();
    // Non-blocking, since inputLoop() reads until nothing is left while it holds the lock; a read
    // that blocked there would keep senders waiting.
    int error = snd_seq_open(&s->handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (error < 0) {
        s->handle = nullptr;
        reason = std::string("snd_seq_open: ") + snd_strerror(error);
        return nullptr;
    }
    s->client = snd_seq_client_id(s->handle);
    s->inputPort = snd_seq_create_simple_port(s->handle, "input", alsa_backend::kWritable | SND_SEQ_PORT_CAP_NO_EXPORT,
                                              alsa_backend::kHiddenType);
    s->outputPort = snd_seq_create_simple_port(s->handle, "output",
                                               alsa_backend::kReadable | SND_SEQ_PORT_CAP_NO_EXPORT,
                                               alsa_backend::kHiddenType);
    s->announcePort = snd_seq_create_simple_port(s->handle, "announce",
                                                 alsa_backend::kWritable | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                 SND_SEQ_PORT_TYPE_APPLICATION);
    s->queue = snd_seq_alloc_queue(s->handle);
    // The tests stop at the first failure, and returning frees whatever was made before it.
    if (s->inputPort < 0 || s->outputPort < 0 || s->announcePort < 0 || s->queue < 0 ||
        snd_midi_event_new(alsa_backend::kCodecBuffer, &s->encoder) < 0 ||
        snd_midi_event_new(alsa_backend::kCodecBuffer, &s->decoder) < 0 || ::pipe2(s->wake, O_CLOEXEC) != 0) {
        reason = "the sequencer refused the client's ports or queue";
        return nullptr;
    }
    // Every decoded message carries its status byte.
    snd_midi_event_no_status(s->decoder, 1);
    // Announcements are subscribed to before enumerate() lists the ports, so a port that starts in
    // between is not missed. It may then be reported twice, which addPortLocked() absorbs by its
    // key check.
    snd_seq_connect_from(s->handle, s->announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    // This only puts the start into the output buffer; the drain sends it off. The clock is read
    // right after, because send() reckons queue times from queueStart.
    snd_seq_start_queue(s->handle, s->queue, nullptr);
    snd_seq_drain_output(s->handle);
    s->queueStart = HostClock::monotonic();
    // The constructor is private, out of make_unique's reach. The table is filled before the
    // thread starts, so the first events already find their endpoints; announcements that come
    // meanwhile wait to be read.
    std::unique_ptr<AlsaMIDIBackend> backend(new AlsaMIDIBackend(std::move(s)));
    backend->enumerate();
    backend->start();
    return backend;
}

AlsaMIDIBackend::AlsaMIDIBackend(std::unique_ptr<Sequencer> sequencer)
    : seq_(std::move(sequencer)), decoded_(alsa_backend::kCodecBuffer) {}

// The byte written to the pipe is never read, so the pipe stays readable and wakes the thread even
// if it reaches poll later. The join must come before the members go, since the thread uses the
// tables and the sequencer.
AlsaMIDIBackend::~AlsaMIDIBackend() {
    quitting_ = true;
    if (input_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(seq_->wake[1], &byte, 1);
        input_.join();
    }
}

void AlsaMIDIBackend::start() {
    input_ = std::thread([this] { inputLoop(); });
}

// --- the endpoint tables ------------------------------------------------------------------------

void AlsaMIDIBackend::addPortLocked(int client, int port, std::vector<MIDIEndpointInfo>* added) {
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    {
        std::lock_guard<std::mutex> seq(seq_->lock);
        if (snd_seq_get_any_port_info(seq_->handle, client, port, info) < 0)
            return;
        snd_seq_get_any_client_info(seq_->handle, client, clientInfo);
    }
    const unsigned caps = snd_seq_port_info_get_capability(info);
    if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
        return;
    const std::string name = snd_seq_port_info_get_name(info);
    // A port with all four capabilities becomes two endpoints: with nextIndex_ at 4, the source
    // gets 4 and the destination 5. A direction already in byKey_ is left alone, so a repeated
    // call adds only what is new.
    for (const bool source : {true, false}) {
        const unsigned wanted = source ? alsa_backend::kReadable : alsa_backend::kWritable;
        if ((caps & wanted) != wanted || byKey_.count({client, port, source}) != 0)
            continue;
        Endpoint e;
        e.info.index = nextIndex_++;
        e.info.interfaceName = alsa_backend::kAlsaInterface;
        e.info.name = name;
        e.info.isSource = source;
        e.info.isDestination = !source;
        e.client = client;
        e.port = port;
        byKey_[{client, port, source}] = e.info.index;
        if (added)
            added->push_back(e.info);
        endpoints_[e.info.index] = std::move(e);
    }
}

// Drops both directions of a port along with their receivers; an unknown port is passed over. If
// the same port starts again it gets new indices, and receivers must connect anew.
void AlsaMIDIBackend::removePortLocked(int client, int port, std::vector<std::int32_t>* removed) {
    for (const bool source : {true, false}) {
        const auto it = byKey_.find({client, port, source});
        if (it == byKey_.end())
            continue;
        if (removed)
            removed->push_back(it->second);
        endpoints_.erase(it->second);
        byKey_.erase(it);
    }
}

void AlsaMIDIBackend::enumerate() {
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_port_info_alloca(&portInfo);
    // Addresses are collected first and added afterwards, because addPortLocked() takes the
    // sequencer lock itself. That lock is not recursive, and taking mutex_ inside it would turn
    // the lock order round.
    std::vector<std::pair<int, int>> ports;
    {
        std::lock_guard<std::mutex> seq(seq_->lock);
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(seq_->handle, clientInfo) >= 0) {
            const int client = snd_seq_client_info_get_client(clientInfo);
            // The system client offers announcements and a timer, not MIDI, and the process's own
            // ports enter the table through createOwnPort().
            if (client == SND_SEQ_CLIENT_SYSTEM || client == seq_->client)
                continue;
            snd_seq_port_info_set_client(portInfo, client);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(seq_->handle, portInfo) >= 0)
                ports.emplace_back(client, snd_seq_port_info_get_port(portInfo));
        }
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [client, port] : ports)
        addPortLocked(client, port, nullptr);
}

bool AlsaMIDIBackend::addressOf(std::int32_t index, int& client, int& port) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Endpoint* e = findLocked(index);
    if (!e)
        return false;
    client = e->client;
    port = e->port;
    return true;
}

// Waits for a report under way, so the listener may go once this returns.
bool AlsaMIDIBackend::removeSetupListener(MIDISetupListener* listener) {
    // Listeners are called under notifyMutex_, which is not recursive, so a listener must not
    // remove itself, or make, rename or remove an own port, from inside its callback.
    std::lock_guard<std::mutex> notifying(notifyMutex_);
    return MIDIEndpointTable::removeSetupListener(listener);
}

// --- connections ------------------------------------------------------------------------------

bool AlsaMIDIBackend::connectSource(std::int32_t source, MIDIPacketReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* e = findLocked(source);
    if (!e || !e->info.isSource)
        return false;
    // The receivers of a source share one subscription: the first to connect makes it, and
    // disconnectSource() ends it with the last. An own port needs none, as other clients write to
    // it.
    const bool first = e->receivers.empty();
    if (!addOnce(e->receivers, receiver))
        return false;
    // Nothing is delivered before the lock is let go, so subscribing after
    // the receiver is listed loses nothing.
    if (!e->own && first) {
        std::lock_guard<std::mutex> seq(seq_->lock);
        if (snd_seq_connect_from(seq_->handle, seq_->inputPort, e->client, e->port) < 0)
            TraceLog::errorf("ALSA: cannot read from %s (%d:%d)", e->info.name.c_str(), e->client, e->port);
    }
    return true;
}

bool AlsaMIDIBackend::disconnectSource(std::int32_t source, MIDIPacketReceiver* receiver) {
    // deliver() holds this lock while it calls receivers, so taking it waits for a packet under
    // way on the input thread.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Endpoint* e = findLocked(source);
    if (!e || !removeOne(e->receivers, receiver))
        return false;
    if (!e->own && e->receivers.empty()) {
        std::lock_guard<std::mutex> seq(seq_->lock);
        snd_seq_disconnect_from(seq_->handle, seq_->inputPort, e->client, e->port);
    }
    return true;
}

// --- sending -----------------------------------------------------------------------------------

bool AlsaMIDIBackend::send(std::int32_t destination, const std::uint8_t* bytes, std::size_t count,
                           std::uint64_t timeStampNanos) {
    int client = -1, port = -1;
    bool own = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const Endpoint* e = findLocked(destination);
        if (!e || !e->info.isDestination)
            return false;
        client = e->client;
        port = e->port;
        own = e->own;
    }
    std::lock_guard<std::mutex> seq(seq_->lock);
    // Forgets an unfinished message or running status from the last call, so a message must come
    // whole in one call.
    snd_midi_event_reset_encode(seq_->encoder);
    const std::uint64_t now = HostClock::monotonic();
    for (std::size_t k = 0; k < count; ++k) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // The encoder answers 1 when a byte completes an event, so one call may send several. The
        // hex bytes 90 3C 40 80 3C 00 give one event at k = 2 and another at k = 5.
        if (snd_midi_event_encode_byte(seq_->encoder, bytes[k], &ev) != 1)
            continue;
        // An own port sends to whoever subscribed to it; another client's port is addressed
        // directly from the hidden output port, without a subscription.
        if (own) {
            snd_seq_ev_set_source(&ev, port);
            snd_seq_ev_set_subs(&ev);
        } else {
            snd_seq_ev_set_source(&ev, seq_->outputPort);
            snd_seq_ev_set_dest(&ev, client, port);
        }
        // A stamp still ahead becomes queue time. With queueStart at 5000000000 and a stamp of
        // 7250000000, at is 2250000000, so the event is due at 2 s and 250000000 ns. The second
        // test keeps the unsigned subtraction from wrapping. A stamp of 0 or one already past
        // bypasses the queue.
        if (timeStampNanos > now && timeStampNanos > seq_->queueStart) {
            const std::uint64_t at = timeStampNanos - seq_->queueStart;
            snd_seq_real_time_t when{static_cast<unsigned>(at / 1000000000ull),
                                     static_cast<unsigned>(at % 1000000000ull)};
            snd_seq_ev_schedule_real(&ev, seq_->queue, 0, &when);
        } else {
            snd_seq_ev_set_direct(&ev);
        }
        // A refused event is counted and the rest still go on; the result stays true, as it speaks
        // only of the destination.
        if (snd_seq_event_output(seq_->handle, &ev) < 0)
            droppedSends_.fetch_add(1);
    }
    snd_seq_drain_output(seq_->handle);
    return true;
}

// --- the process's own ports --------------------------------------------------------------------

void AlsaMIDIBackend::setClientName(const std::string& name) {
    std::lock_guard<std::mutex> seq(seq_->lock);
    snd_seq_set_client_name(seq_->handle, name.c_str());
}

// Makes the port in the sequencer first, so a failure leaves the table untouched and uses no
// index. announce() ignores this client's ports, so the table entry and the listener calls are
// made here.
std::int32_t AlsaMIDIBackend::createOwnPort(const std::string& name, bool input) {
    int port = -1;
    {
        std::lock_guard<std::mutex> seq(seq_->lock);
        port = snd_seq_create_simple_port(seq_->handle, name.c_str(),
                                          input ? alsa_backend::kWritable : alsa_backend::kReadable,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    if (port < 0)
        return -1;
    MIDIEndpointInfo info;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Endpoint e;
        e.info.index = nextIndex_++;
        e.info.interfaceName = alsa_backend::kVirtualInterface;
        e.info.name = name;
        e.info.isSource = input;
        e.info.isDestination = !input;
        e.client = seq_->client;
        e.port = port;
        e.own = true;
        byKey_[{e.client, port, input}] = e.info.index;
        info = e.info;
        endpoints_[info.index] = std::move(e);
    }
    std::lock_guard<std::mutex> notifying(notifyMutex_);
    for (MIDISetupListener* l : listenersCopy())
        l->endpointAdded(info);
    return info.index;
}

// Renames the entry and the sequencer's port in one hold of mutex_, so that two renames at once
// cannot mix. Another client's port is refused; its name changes through announce().
bool AlsaMIDIBackend::renameOwnPort(std::int32_t index, const std::string& name) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Endpoint* e = findLocked(index);
        if (!e || !e->own)
            return false;
        e->info.name = name;
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        std::lock_guard<std::mutex> seq(seq_->lock);
        if (snd_seq_get_port_info(seq_->handle, e->port, info) >= 0) {
            snd_seq_port_info_set_name(info, name.c_str());
            snd_seq_set_port_info(seq_->handle, e->port, info);
        }
    }
    std::lock_guard<std::mutex> notifying(notifyMutex_);
    for (MIDISetupListener* l : listenersCopy())
        l->endpointRenamed(index, name);
    return true;
}

bool AlsaMIDIBackend::removeOwnPort(std::int32_t index) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Endpoint* e = findLocked(index);
        if (!e || !e->own)
            return false;
        {
            std::lock_guard<std::mutex> seq(seq_->lock);
            snd_seq_delete_simple_port(seq_->handle, e->port);
        }
        // The key is read from e, so this must come before the next erase, which destroys e.
        byKey_.erase({e->client, e->port, e->info.isSource});
        endpoints_.erase(index);
    }
    std::lock_guard<std::mutex> notifying(notifyMutex_);
    for (MIDISetupListener* l : listenersCopy())
        l->endpointRemoved(index);
    return true;
}

// --- the input thread ------------------------------------------------------------------------------

void AlsaMIDIBackend::inputLoop() {
    std::vector<pollfd> fds;
    {
        std::lock_guard<std::mutex> seq(seq_->lock);
        fds.resize(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq_->handle, POLLIN)) + 1);
        snd_seq_poll_descriptors(seq_->handle, fds.data() + 1, static_cast<unsigned>(fds.size() - 1), POLLIN);
    }
    fds[0] = {seq_->wake[0], POLLIN, 0};
    std::vector<snd_seq_event_t> events;
    std::vector<std::vector<std::uint8_t>> payloads;
    while (!quitting_) {
        // Waits without a time limit. An interrupting signal only leads to another round; any
        // other error ends the loop.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (quitting_ || (fds[0].revents & POLLIN))
            break;
        events.clear();
        payloads.clear();
        {
            // Copied out, with a system-exclusive event's bytes, so the
            // lock is not held while receivers and listeners run.
            std::lock_guard<std::mutex> seq(seq_->lock);
            snd_seq_event_t* ev = nullptr;
            // ev points into the library's buffer, which later reads may overwrite, so the event
            // is copied by value. Its data pointer still aims at that buffer and is turned to the
            // payload copy before decoding.
            while (snd_seq_event_input(seq_->handle, &ev) >= 0 && ev) {
                events.push_back(*ev);
                payloads.emplace_back();
                if (snd_seq_ev_is_variable(ev)) {
                    const auto* data = static_cast<const std::uint8_t*>(ev->data.ext.ptr);
                    payloads.back().assign(data, data + ev->data.ext.len);
                }
            }
        }
        for (std::size_t k = 0; k < events.size(); ++k) {
            if (!payloads[k].empty())
                events[k].data.ext.ptr = payloads[k].data();
            handleEvent(&events[k]);
        }
    }
}

void AlsaMIDIBackend::handleEvent(const void* raw) {
    const auto* ev = static_cast<const snd_seq_event_t*>(raw);
    // The destination port tells announcements from MIDI. Other announcements, such as a client
    // starting, are ignored, since the tables hold ports only.
    if (ev->dest.port == seq_->announcePort) {
        if (ev->type == SND_SEQ_EVENT_PORT_START || ev->type == SND_SEQ_EVENT_PORT_EXIT ||
            ev->type == SND_SEQ_EVENT_PORT_CHANGE)
            announce(ev->type, ev->data.addr.client, ev->data.addr.port);
        return;
    }
    long n = 0;
    {
        std::lock_guard<std::mutex> seq(seq_->lock);
        snd_midi_event_reset_decode(seq_->decoder);
        // An event with no MIDI byte form gives a negative count and is dropped. decoded_ is used
        // by this thread alone, so its bytes stay valid after the lock goes.
        n = snd_midi_event_decode(seq_->decoder, decoded_.data(), static_cast<long>(decoded_.size()), ev);
    }
    if (n > 0)
        deliver(ev->source.client, ev->source.port, ev->dest.port, decoded_.data(), static_cast<std::size_t>(n));
}

// What other clients write to an own input port comes from that port;
// what the hidden input port reads comes from the source it subscribed to.
void AlsaMIDIBackend::deliver(int client, int port, int toPort, const std::uint8_t* bytes, std::size_t count) {
    // Taken before the wait for mutex_, so a busy table does not shift the arrival time.
    const std::uint64_t stamp = HostClock::monotonic();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto ownPort = byKey_.find({seq_->client, toPort, true});
    const auto it = toPort == seq_->inputPort ? byKey_.find({client, port, true}) : ownPort;
    if (it == byKey_.end())
        return;
    Endpoint* e = findLocked(it->second);
    if (!e)
        return;
    // The list is walked in place, and the lock, being recursive, would let this same thread
    // change it; hence receivers must not connect or disconnect from the call.
    for (MIDIPacketReceiver* r : e->receivers)
        r->receivePacket(e->info.index, bytes, count, stamp);
}

// Changes are gathered under mutex_ and reported after it is released, so listeners can query the
// finished table. Own ports are left out because the methods that change them report them.
void AlsaMIDIBackend::announce(int type, int client, int port) {
    if (client == seq_->client || client == SND_SEQ_CLIENT_SYSTEM)
        return;
    std::vector<MIDIEndpointInfo> added;
    std::vector<std::int32_t> removed;
    std::vector<std::pair<std::int32_t, std::string>> renamed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (type == SND_SEQ_EVENT_PORT_EXIT) {
            removePortLocked(client, port, &removed);
        } else if (type == SND_SEQ_EVENT_PORT_START) {
            addPortLocked(client, port, &added);
        } else {
            // A change may be a new name or new capabilities.
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca(&info);
            bool known = false;
            {
                std::lock_guard<std::mutex> seq(seq_->lock);
                known = snd_seq_get_any_port_info(seq_->handle, client, port, info) >= 0;
            }
            const std::string name = known ? snd_seq_port_info_get_name(info) : "";
            for (const bool source : {true, false}) {
                const auto it = byKey_.find({client, port, source});
                if (it == byKey_.end())
                    continue;
                Endpoint& e = endpoints_[it->second];
                // A port that is both source and destination has two entries, so one new name is
                // reported once for each index.
                if (known && e.info.name != name) {
                    e.info.name = name;
                    renamed.emplace_back(it->second, name);
                }
            }
            addPortLocked(client, port, &added);
        }
    }
    std::lock_guard<std::mutex> notifying(notifyMutex_);
    const std::vector<MIDISetupListener*> listeners = listenersCopy();
    for (const MIDIEndpointInfo& info : added)
        for (MIDISetupListener* l : listeners)
            l->endpointAdded(info);
    for (std::int32_t index : removed)
        for (MIDISetupListener* l : listeners)
            l->endpointRemoved(index);
    for (const auto& [index, name] : renamed)
        for (MIDISetupListener* l : listeners)
            l->endpointRenamed(index, name);
}

} // namespace kestro
