// The ALSA sequencer backend against a peer client made here with
// alsa-lib. Without a sequencer (/dev/snd/seq) these tests skip, and the
// system backend's start says why in one line.

#include "platform/midi/AlsaMIDIBackend.h"
#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISetupListener.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "tests/fixtures/LogCapture.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kestro::test {
namespace {

bool sequencerOpens() {
    const int fd = ::open("/dev/snd/seq", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST(AlsaMIDISystem, WithoutASequencerTheVirtualBackendStaysAndOneLineSaysWhy) {
    if (sequencerOpens())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    LogCapture log;
    MIDISystem::release();
    EXPECT_FALSE(MIDISystem::startSystemBackend());
    EXPECT_EQ(&MIDISystem::backend(), static_cast<MIDIBackend*>(&MIDISystem::virtualBackend()));
    std::size_t lines = 0;
    for (const auto& entry : log.entries())
        if (entry.message.rfind("MIDI: no ALSA sequencer (/dev/snd/seq: ", 0) == 0)
            ++lines;
    EXPECT_EQ(lines, 1u);
    MIDISystem::release();
}

// Waits, for a bounded time, for what another thread reports.
class Reports : public MIDISetupListener, public MIDIPacketReceiver {
public:
    void endpointAdded(const MIDIEndpointInfo& e) override { note("added " + e.name); }
    void endpointRemoved(std::int32_t) override { note("removed"); }
    void endpointRenamed(std::int32_t, const std::string& name) override { note("renamed " + name); }
    void receivePacket(std::int32_t, const std::uint8_t* bytes, std::size_t count, std::uint64_t stamp) override {
        std::string text = "packet";
        char hex[4];
        for (std::size_t k = 0; k < count; ++k) {
            std::snprintf(hex, sizeof hex, " %02X", bytes[k]);
            text += hex;
        }
        lastStamp = stamp;
        note(text);
    }
    bool waitFor(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        });
    }
    std::uint64_t lastStamp = 0;

private:
    void note(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class AlsaMIDIBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sequencerOpens())
            GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq does not open)";
        std::string reason;
        backend = AlsaMIDIBackend::open(reason);
        ASSERT_NE(backend, nullptr) << reason;
        ASSERT_GE(snd_seq_open(&peer, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
        snd_seq_set_client_name(peer, "vorbel test peer");
        backend->addSetupListener(&reports);
    }
    void TearDown() override {
        if (backend)
            backend->removeSetupListener(&reports);
        backend.reset();
        if (peer)
            snd_seq_close(peer);
    }
    std::int32_t endpointNamed(const std::string& name, bool source) {
        std::vector<MIDIEndpointInfo> all;
        backend->getEndpoints(all);
        for (const MIDIEndpointInfo& e : all)
            if (e.name == name && e.isSource == source)
                return e.index;
        return -1;
    }

    std::unique_ptr<AlsaMIDIBackend> backend;
    snd_seq_t* peer = nullptr;
    Reports reports;
};

TEST_F(AlsaMIDIBackendTest, APeersPortsComeGoAndAreRenamed) {
    const int port = snd_seq_create_simple_port(peer, "Peer Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    ASSERT_GE(port, 0);
    EXPECT_TRUE(reports.waitFor("added Peer Out"));
    EXPECT_GE(endpointNamed("Peer Out", true), 0);
    EXPECT_LT(endpointNamed("Peer Out", false), 0);
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    ASSERT_GE(snd_seq_get_port_info(peer, port, info), 0);
    snd_seq_port_info_set_name(info, "Peer Renamed");
    snd_seq_set_port_info(peer, port, info);
    EXPECT_TRUE(reports.waitFor("renamed Peer Renamed"));
    snd_seq_delete_simple_port(peer, port);
    EXPECT_TRUE(reports.waitFor("removed"));
    EXPECT_LT(endpointNamed("Peer Renamed", true), 0);
}

TEST_F(AlsaMIDIBackendTest, WhatAPeerSendsArrivesStampedAndSendsReachThePeer) {
    const int out = snd_seq_create_simple_port(peer, "Peer Keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    const int in = snd_seq_create_simple_port(peer, "Peer Synth", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    ASSERT_TRUE(reports.waitFor("added Peer Keys"));
    ASSERT_TRUE(reports.waitFor("added Peer Synth"));
    const std::int32_t keys = endpointNamed("Peer Keys", true);
    const std::int32_t synth = endpointNamed("Peer Synth", false);
    ASSERT_TRUE(backend->connectSource(keys, &reports));

    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, out);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_ev_set_noteon(&ev, 0, 60, 100);
    snd_seq_event_output_direct(peer, &ev);
    EXPECT_TRUE(reports.waitFor("packet 90 3C 64"));
    EXPECT_NE(reports.lastStamp, 0u);

    const std::uint8_t cc[] = {0xB0, 0x07, 0x40};
    ASSERT_TRUE(backend->send(synth, cc, sizeof cc, 0));
    snd_seq_event_t* got = nullptr;
    for (int tries = 0; tries < 50 && snd_seq_event_input(peer, &got) < 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->type, SND_SEQ_EVENT_CONTROLLER);
    EXPECT_EQ(got->data.control.param, 7u);
    EXPECT_EQ(got->data.control.value, 0x40);
    backend->disconnectSource(keys, &reports);
    snd_seq_delete_simple_port(peer, in);
}

TEST_F(AlsaMIDIBackendTest, OwnPortsCarryTheirNamesForOtherClients) {
    backend->setClientName("Kestro Vorbel AU");
    const std::int32_t index = backend->createOwnPort("Vorbel AU  1", false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(backend->setUniqueId(index, 1), MIDIBackend::UniqueIdAnswer::Unsupported);
    ASSERT_TRUE(backend->renameOwnPort(index, "Lead"));
    bool seen = false;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(peer, client) >= 0) {
        if (std::string(snd_seq_client_info_get_name(client)) != "Kestro Vorbel AU")
            continue;
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(peer, port) >= 0)
            seen = seen || std::string(snd_seq_port_info_get_name(port)) == "Lead";
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(backend->removeOwnPort(index));
}

// aseqdump and aplaymidi (alsa-utils) as peers of the own ports.
bool hasProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

TEST_F(AlsaMIDIBackendTest, AseqdumpHearsAnOwnOutputPort) {
    if (!hasProgram("aseqdump"))
        GTEST_SKIP() << "no aseqdump (alsa-utils)";
    const std::int32_t index = backend->createOwnPort("Vorbel AU  1", false);
    int client = -1, port = -1;
    ASSERT_TRUE(backend->addressOf(index, client, port));
    const std::string command = "timeout 3 aseqdump -p " + std::to_string(client) + ":" + std::to_string(port);
    FILE* dump = ::popen(command.c_str(), "r");
    ASSERT_NE(dump, nullptr);
    // aseqdump subscribes as it starts; send until it has heard one.
    std::thread sender([&] {
        const std::uint8_t note[] = {0x90, 0x3C, 0x64};
        for (int i = 0; i < 20; ++i) {
            backend->send(index, note, sizeof note, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, dump))
        text += line;
    sender.join();
    ::pclose(dump);
    EXPECT_NE(text.find("Note on"), std::string::npos) << text;
    EXPECT_NE(text.find("note 60, velocity 100"), std::string::npos) << text;
}

TEST_F(AlsaMIDIBackendTest, AplaymidiPlaysIntoAnOwnInputPort) {
    if (!hasProgram("aplaymidi") || !hasProgram("csvmidi"))
        GTEST_SKIP() << "no aplaymidi (alsa-utils) or csvmidi";
    const std::string folder = ::testing::TempDir();
    const std::string csv = folder + "/vorbel-note.csv", mid = folder + "/vorbel-note.mid";
    {
        std::FILE* f = std::fopen(csv.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
                   "1, 10, Note_off_c, 0, 60, 0\n1, 10, End_track\n0, 0, End_of_file\n",
                   f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system(("csvmidi " + csv + " " + mid).c_str()), 0);
    const std::int32_t index = backend->createOwnPort("Vorbel AU  1", true);
    ASSERT_TRUE(backend->connectSource(index, &reports));
    int client = -1, port = -1;
    ASSERT_TRUE(backend->addressOf(index, client, port));
    const std::string command =
        "aplaymidi -p " + std::to_string(client) + ":" + std::to_string(port) + " " + mid + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(reports.waitFor("packet 90 3C 64"));
    backend->disconnectSource(index, &reports);
}

} // namespace
} // namespace kestro::test
