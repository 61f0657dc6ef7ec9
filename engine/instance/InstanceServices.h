#pragma once

#include <cstdint>
#include <memory>

namespace kestro {

class CommandProcessor;
class LayoutDocument;
class VorbelInstance;

// What an engine instance needs made by the parts of the application that
// sit above the engine: the undo history (editing side), the layout
// document (layout-file side) and the ReWire mixer's audio settings
// (device side). The application installs one object at start-up; until
// then (and in headless tests that install none) the defaults below make
// nothing and do nothing.
//
// GUI thread only; install while no instance is being built.
class InstanceServices {
public:
    virtual ~InstanceServices() = default;

    // A new, empty undo history; null for none.
    virtual std::unique_ptr<CommandProcessor> createCommandProcessor();
    // A new document for instance, sharing processor (owned by the
    // instance, which deletes it after the document); null for none.
    virtual std::unique_ptr<LayoutDocument> createDocument(VorbelInstance& instance, CommandProcessor* processor);
    // The instance's DSP context changed: when the ReWire mixer is open it
    // takes the new rate (Hz) and block size (frames).
    virtual void updateReWireAudioInfo(std::int32_t sampleRate, std::int32_t blockSize);

    // Not owned; null restores the defaults.
    static void install(InstanceServices* services);
    static InstanceServices& get();
};

} // namespace kestro
