#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// The base of the cross-point matrices: N x N bool parameters (ids 0 ..
// N*N - 1, input-major) kept in step with a plain routing matrix the render
// thread reads without a lock, and custom names for matrix inputs and
// outputs, saved as attributes and carried by presets. Moving the signal is
// the subclass's process().
class Matrix2 : public KitModule {
public:
    // GUI thread.
    Matrix2(const ModuleShape& shape, std::int32_t count, bool stereo);

    virtual std::int32_t getCount() const { return matrixSize; }

    // Route from input in to output out is open (any thread).
    bool routed(std::int32_t in, std::int32_t out) const {
        return routingMatrix[static_cast<std::size_t>(in * matrixSize + out)] != 0;
    }

    // GUI thread: stores the name and renames the port(s) at once.
    void setIOName(std::int32_t index, bool input, const std::string& name);
    // False, leaving name alone, when the input/output has no custom name.
    bool findCustomIOName(std::int32_t index, bool input, std::string& name);

    void preSave() override;
    void postLoad() override;
    void updateCurrentPreset() override;
    void recallPreset(std::uint32_t index) override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "input_name_set" and "output_name_set" only post
    // the rename to the GUI thread.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    static constexpr const char* kRefreshCommand = "UI_CONTAINED_MATRIXGUI_IONames_Refresh";

protected:
    // The cross-point parameter's integer value into the routing matrix.
    void readCrossPoint(std::int32_t id);
    std::int32_t routeValue(std::int32_t id) const { return routingMatrix[static_cast<std::size_t>(id)]; }
    void setRouteValue(std::int32_t id, std::int32_t v) { routingMatrix[static_cast<std::size_t>(id)] = v; }
    void clearRouting();

    const std::int32_t matrixSize;
    const std::int32_t crossPointCount;
    const bool stereo;

private:
    void applyIOName(std::int32_t index, bool input, const std::string& name);
    void applyAllNames();
    // The custom names from the attributes, once. Apart from a load, the
    // base's post-load step must not run: it takes the processing mode as
    // reached, which would cut short a fade the module is in (a preset
    // recalling Mute, the grid panel reading the names during a fade).
    void loadNames();

    std::unique_ptr<RelaxedAtomic<std::int32_t>[]> routingMatrix;
    std::map<std::int32_t, std::string> inputNames;
    std::map<std::int32_t, std::string> outputNames;
    bool namesLoaded = false;
};

} // namespace kestro
