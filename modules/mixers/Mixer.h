#pragma once

#include "engine/module/KitModule.h"
#include "engine/core/RelaxedAtomic.h"
#include "modules/mixers/MixerMeterState.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// The base of the mixers: N strips of K inputs, each with pan, mute, solo
// and volume (ids 4i to 4i + 3), and "Master Volume" (id 4N). Every gain
// change ramps linearly over R = ceil(rate x 256 / 44100) samples; the first
// block after initialisation fades in from silence. While the module's
// window is shown every output is metered. Strips can be named; names are
// saved as the attributes "StripName%d" and given to the strip's ports.
//
// parameterChanged writes the caches and then the changed flag from any
// thread; the render thread takes the flag and reads the targets when a
// ramp starts. A ramp ends on the targets it started for: a change
// published while it runs (even in its last block) starts the next ramp
// instead of a jump at its end.
class Mixer : public KitModule {
public:
    // GUI thread.
    ~Mixer() override;

    void initDSP() override;
    void dspInfoChanged() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool getValueText(Parameter* parameter, std::string& out) override;

    // GUI thread: strip names.
    void preSave() override;
    void postLoad() override;
    void updateCurrentPreset() override;
    void recallPreset(std::uint32_t index) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "strip_name_set" posts the rename to the GUI thread.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // GUI thread: the window state the meters follow.
    void openUI(wxWindow* parent) override;
    void showUI(bool show) override;
    void closeUI() override;

    // GUI thread. Indices outside 0 to N - 1 are ignored.
    virtual void setStripName(std::int32_t index, const std::string& name);
    virtual bool hasStripOutputs() { return false; }
    std::string getStripName(std::int32_t index);

    std::uint32_t stripCount() const { return strips_; }
    std::uint32_t channelsPerStrip() const { return channels_; }
    std::int32_t panId(std::uint32_t strip) const { return static_cast<std::int32_t>(4 * strip); }
    std::int32_t muteId(std::uint32_t strip) const { return static_cast<std::int32_t>(4 * strip + 1); }
    std::int32_t soloId(std::uint32_t strip) const { return static_cast<std::int32_t>(4 * strip + 2); }
    std::int32_t volumeId(std::uint32_t strip) const { return static_cast<std::int32_t>(4 * strip + 3); }
    std::int32_t masterId() const { return static_cast<std::int32_t>(4 * strips_); }
    std::uint32_t rampLength() const { return rampLength_; }
    // GUI thread (the panel): the meter of output k, or null.
    MixerMeterState* meter(std::uint32_t k) { return k < meters_.size() ? meters_[k].get() : nullptr; }
    bool isMetering() const { return windowShown_; }

protected:
    struct Switches {
        bool solo = true;
        bool pan = true;
        bool master = true;
    };
    // GUI thread. outputs: the number of audio outputs; speakers: outputs a
    // strip is panned to (0 for none).
    Mixer(std::uint32_t strips, std::uint32_t channels, std::uint32_t outputs, std::uint32_t speakers,
          Switches shown, const char* typeId, const char* typeName);

    // The strip's target pan gains from its pan (radians), one per speaker.
    virtual void updatePanGains(std::uint32_t strip) = 0;
    virtual std::string panText(double value) = 0;

    // Render thread: pan, strip and master gains over speakers outputs.
    void processPanned();
    // Render thread: the meters, when the window is shown.
    void meterOutputs();
    // Render thread: whether any strip is soloed, and the target gain of a
    // strip: its volume, or 0 when muted, or when others are soloed and it
    // is not (a soloed strip sounds even when muted).
    bool anySolo() const;
    // Render thread: whether a change was published since the last call.
    bool takeChange();
    double stripTarget(std::uint32_t strip, bool soloed) const;
    double masterTarget() const;
    // Where a ramp to target starts: the current gain, set to the target
    // first when it is not finite.
    static double rampFrom(double& current, double target);
    double panValue(std::uint32_t strip) const { return pans_[strip]; }
    void setPanTarget(std::uint32_t strip, std::uint32_t speaker, double gain) {
        panTargets_[strip * speakers_ + speaker] = gain;
    }
    // The input feeding a strip's speaker.
    const Sample* stripInput(std::uint32_t strip, std::uint32_t speaker) const;
    // Applies a strip's name to its ports.
    virtual void nameStripPorts(std::uint32_t strip, const std::string& name);

    const std::uint32_t strips_;
    const std::uint32_t channels_;
    const std::uint32_t speakers_;
    const std::uint32_t parameterCount_;
    std::unique_ptr<RelaxedAtomic<float>[]> floatCache_;
    std::unique_ptr<RelaxedAtomic<std::int32_t>[]> intCache_;
    std::unique_ptr<RelaxedAtomic<double>[]> pans_;
    std::unique_ptr<RelaxedAtomic<double>[]> panTargets_;  // [strip x speakers + speaker]
    std::vector<double> panGains_;
    std::vector<double> panIncrements_;
    std::vector<double> stripGains_;
    std::vector<double> stripIncrements_;
    double master_ = 0.0;
    double masterIncrement_ = 0.0;
    std::atomic<bool> changed_{false};
    bool ramping_ = false;  // render thread: a ramp runs or has to settle
    std::vector<double> panEnds_;
    std::vector<double> stripEnds_;
    double masterEnd_ = 0.0;
    std::uint32_t rampLength_ = 256;
    std::uint32_t remaining_ = 0;
    std::vector<Sample> scratch_;
    std::vector<double> sums_;  // one block, when samples are floats
    std::vector<std::unique_ptr<MixerMeterState>> meters_;
    std::map<std::int32_t, std::string> stripNames_;
    bool namesLoaded_ = false;
    RelaxedAtomic<bool> windowShown_{false};

private:
    // The strip names from the attributes, once until cleared.
    void loadStripNames();
    void readParameter(std::int32_t id);
    void startRamp();
    void settle();
    void rampedSample(std::int32_t i, bool advance);
    void vectorBlock();
};

} // namespace kestro
