#pragma once

#include "modules/values/MapModule.h"
#include "modules/values/SampleRunLock.h"
#include "modules/values/SortedStore.h"

#include <cstdint>

namespace kestro {

// A store of one number per whole-number index that trigger inputs read,
// write and clear sample by sample ("Map").
class SampleMap : public MapModule {
public:
    enum Inputs : std::uint32_t {
        ReadIndexIn, ReadTriggerIn, WriteIndexIn, WriteTriggerIn, WriteValueIn, ClearIndexIn, ClearTriggerIn,
        ClearAllIn
    };
    enum Outputs : std::uint32_t { ValueOut, CountOut };

    struct Entry {
        std::int32_t index;
        double value;
    };

    // GUI thread.
    SampleMap();

    // Render thread.
    void process() override;
    void beginSampleMode() override;
    void processSample() override;
    void endSampleMode() override;

protected:
    void formatStoreLocked(std::string& text) override;
    void parseStoreLocked(const std::string& text) override;
    void topUpStore() override { store_.topUp(); }

private:
    // Render thread, store lock held: one sample's four steps; the value
    // read goes to value.
    void stepLocked(const Sample* in, double& value);

    SortedStore<Entry> store_;
    SampleRunLock sampleRun_{mutex_};
};

} // namespace kestro
