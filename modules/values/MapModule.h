#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/values/BaseMap.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

// What the sample map and the MIDI map share: the store's mutex, its text
// in the attribute "mapContents" (layouts, presets) and in map files, the
// OSC methods "map_save" and "map_load", and the idle tick that keeps room
// for the render thread's writes.
class MapModule : public KitModule, public BaseMap, public NonGuiIdleListener {
public:
    ~MapModule() override;

    void initDSP() override;
    void preSave() override;
    void postLoad() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void updateCurrentPreset() override;
    void recallPreset(std::uint32_t index) override;
    std::int32_t addPreset(bool readOnly, bool captureAttributes) override;
    void copyPreset(std::uint32_t from, std::uint32_t to) override;
    // OSC receive thread: "map_save" and "map_load" take paths inside the
    // product's folders.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    void saveMap(const std::string& path) override;
    void loadMap(const std::string& path) override;

    // Off the render thread: the store as map text, and a text read into it.
    std::string mapText();
    void readMapText(const std::string& text);

    // Idle thread: room for the next writes; reports dropped ones.
    void onNonGuiIdle() override;

    // Writes dropped for want of room since construction.
    std::uint64_t droppedWrites() const { return dropped_.load(std::memory_order_relaxed); }

protected:
    // Either map's store: its room at construction, and the free room below
    // which the idle tick offers a larger block (ReservedRoom).
    static constexpr std::size_t kInitialRoom = 4096;
    static constexpr std::size_t kHeadroom = 4096;

    // GUI thread. logName: the class name in log lines; mutexName: the
    // store mutex's.
    MapModule(const ModuleShape& shape, const char* logName, const char* mutexName);

    // Store lock held.
    virtual void formatStoreLocked(std::string& text) = 0;
    virtual void parseStoreLocked(const std::string& text) = 0;
    // Idle thread.
    virtual void topUpStore() = 0;

    // Render thread: one write found no room.
    void countDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }

    MutexOLD mutex_;

private:
    // The store from "mapContents", when the attributes hold it.
    void readMapAttribute();

    const char* logName_;
    NonGuiIdleRegistration idle_{this};
    std::atomic<std::uint64_t> dropped_{0};
    std::uint64_t droppedReported_ = 0;
};

} // namespace kestro
