#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/osc/OSCSendArgument.h"
#include "modules/osc/OSCFormatText.h"
#include "modules/osc/OSCValueModule.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/RenderHandOff.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

// What the two OSC creators share: after each block (post-block clock
// tick, render thread) they send one message to their "OSC Address" for
// every trigger, built from the value inputs, through the OSC client.
//
// The settings (address, modes, texts, formats, lists) are built off the
// render thread and handed over whole: the writer leaves a new set under
// a lock, the tick try-locks and swaps it in (no allocation), or keeps the
// previous block's set when the lock is busy. A change that reaches the
// module on the render thread (over a link) is read on the GUI thread,
// through a module command.
class OSCCreatorBase : public OSCValueModule, public ClockListener {
public:
    enum ParameterIds : std::int32_t { AddressId = kAddressId, ForceIntId = 1 };
    // The methods the creators handle: "address_set", and OSCCreator2's
    // "osc_parameter_set".
    enum HandledMethod : std::int32_t { AddressSetMethod, ParameterSetMethod };
    static constexpr OSCHandledMethod kAddressSetMethod{
        .name = "address_set", .help = "Set the address to send OSC messages to:\n[string]", .id = AddressSetMethod};
    static constexpr std::size_t kTextSize = 512;

    // One argument's settings (OSCCreator2).
    struct ArgumentSetting {
        std::int32_t mode = 0;
        std::string text;
        bool formatUsable = false;
        OSCFormatText format;
        std::vector<std::string> list;
    };
    struct Settings {
        std::string address; // begins with '/'; empty: nothing is sent
        bool forceInt = false;
        std::vector<ArgumentSetting> arguments;
    };

    ~OSCCreatorBase() override;

    void process() override {}
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "address_set" sets the address.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    // Render thread.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

protected:
    // methods: the subclass's handled OSC methods (static storage).
    OSCCreatorBase(const char* typeId, const char* discreteTypeId, const char* typeName, std::uint32_t values,
                   int discrete, std::uint32_t maxValues, std::span<const OSCHandledMethod> methods);

    // Any thread but the render thread: the settings from the parameters.
    virtual void readSettings(Settings& settings);
    // Render thread: appends the arguments of one message; inputValue(k)
    // gives input k's value, present(k) whether it contributes.
    virtual void buildArguments(const Settings& settings, const bool* present, const double* inputs) = 0;

    void publishSettings();
    void append(const OSCSendArgument& argument);
    char* textBuffer(std::uint32_t k) { return texts_[k].data(); }

private:
    void takeSettings();
    void sendMessage();
    void runAudio() override;
#if VORBEL_HAS_DISCRETE
    void runDiscrete() override;
#endif

    ClockRegistration clock_{*this, *this, false};
    std::mutex settingsLock_;
    std::unique_ptr<Settings> pending_; // under settingsLock_
    bool pendingFresh_ = false;         // under settingsLock_
    std::unique_ptr<Settings> active_;  // render thread
    RenderHandOff changedOnRender_;
    std::vector<OSCSendArgument> arguments_;
    std::vector<std::array<char, kTextSize>> texts_;
    std::array<bool, 128> present_{};
    std::array<double, 128> inputs_{};
};

} // namespace kestro
