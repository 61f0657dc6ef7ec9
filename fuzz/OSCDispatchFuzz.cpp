// Datagrams into the OSC server's method tree over a loaded layout: a
// group with modules in it and a nested group, every module with
// parameters of every type and the module methods (names, presets, the
// pool), so mutations reach the handlers and what they change, not only
// the packet reader. Work the handlers hand to the main thread runs after
// each datagram. The pools of the receive structures must be full again
// afterwards. The process's home is a fresh temporary folder, so what a
// handler writes stays there.
#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/group/VorbelGroup.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/osc/OSCReceiver.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/threads/MutexLocker.h"
#include "fuzz/FuzzModules.h"
#include "persistence/LayoutText.h"
#include "persistence/XMLSerializer.h"
#include "platform/net/UdpSocket.h"
#include "platform/prefs/Preferences.h"
#include "plugin/app/services/OSCServer.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kLayout = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
	<VorbelGroup id="UID_100" displayName="Top" processingMode="process">
		<Vorbel id="UID_101" type="com.kestro.Gain" displayName="Gain" processingMode="process"/>
		<Vorbel id="UID_102" type="com.kestro.Gain" displayName="Gain 2" processingMode="process"/>
		<VorbelGroup id="UID_103" displayName="Inner" processingMode="process">
			<Vorbel id="UID_104" type="com.kestro.Gain" displayName="Offset" processingMode="process"/>
		</VorbelGroup>
	</VorbelGroup>
</BoardLayout>
)";

std::uint16_t freePort() {
    kestro::UdpSocket probe;
    probe.open();
    probe.bind(0, false);
    return probe.localPort();
}

struct Host {
    Host() {
        using namespace kestro;
        char folder[] = "/tmp/vorbel-osc-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        const std::string home = folder;
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        test::FakeEngineContext& engine = fuzz::fuzzEngine();
        // Renames wait for the instance's event queue, as in the plug-in:
        // applied at once they would take the tree lock the handler holds.
        engine.applyRenames = false;
        Preferences::resetForTests();
        writeConfigInt(kCfgOSCServer, 1);
        writeConfigInt(kCfgOSCServerPortPlugin, freePort());
        OSCServer& server = OSCServer::instance();
        if (!server.isRunning() || !server.receiver())
            std::abort();
        TiXmlDocument document;
        layout_text::parseDocument(document, kLayout);
        XMLSerializer reader;
        reader.serializerInstance = &engine;
        top.reset(reader.build(document.FirstChildElement()));
        if (!top)
            std::abort();
        top->finishLoad();
        ParameterPool::instance().addGroup(top.get(), true);
    }
    std::unique_ptr<kestro::VorbelGroup> top;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    // Never destroyed: at exit the thread's own state goes first, and a
    // layout torn down after it would reach freed memory.
    static Host& host = *new Host;
    test::FakeEngineContext& engine = fuzz::fuzzEngine();
    engine.events.clear();
    engine.kinds.clear();
    OSCServer& server = OSCServer::instance();
    OSCReceiver& receiver = *server.receiver();
    {
        MutexLocker lock(server.treeLock());
        OSCPacketBuffer* buffer = receiver.takeBuffer();
        if (!buffer)
            std::abort();
        const std::size_t kept = std::min(size, buffer->data.size());
        std::memcpy(buffer->data.data(), data, kept);
        buffer->length = size;
        buffer->sender = UdpAddress{UdpAddress::kLoopback, 9000, true};
        receiver.process(buffer);
        if (receiver.freeBuffers() != OSCReceiver::kBufferCount || receiver.freeItems() != OSCReceiver::kItemCount ||
            receiver.freeNodes() != OSCReceiver::kNodeCount)
            std::abort();
    }
    // What the main thread does next: the queued renames and requests.
    for (const InstanceEvent& event : std::vector<InstanceEvent>(engine.events))
        if (event.kind == Rename)
            if (Vorbel* module = findVorbelByUID(event.uid))
                module->applyName(event.payload.text);
    if (MainDispatchQueue::exists())
        MainDispatchQueue::instance().OnIdle(0.0);
    return 0;
}
