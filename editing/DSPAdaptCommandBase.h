#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSupport.h"
#include "engine/module/LinkInfo.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class VorbelGroup;

// Wrapping a group of the parent in a DSP adapter (its own audio context)
// and unwrapping it; "DSP Adapt" wraps on Do, "DSP Unadapt" unwraps. The
// adapter keeps the UID of its first making on every later wrap.
class DSPAdaptCommandBase : public CommandBase {
public:
    // mode 0: one-sample blocks at the parent's rate; otherwise rate and
    // block size multiplied by factor.
    DSPAdaptCommandBase(const std::string& label, VorbelGroup* parent, VorbelGroup* group, EditContext& context,
                        std::int32_t mode, double factor);

    // The inner sample rate and block size asked for.
    static std::pair<std::uint32_t, std::uint32_t> innerContext(std::uint32_t rate, std::uint32_t block,
                                                                std::int32_t mode, double factor);
    const std::string& adapterUID() const { return adapterUID_; }
    std::string changedGroup() const override { return parentUID_; }

protected:
    bool wrap();
    bool unwrap();

    std::string parentUID_;
    std::string groupUID_;
    std::string adapterUID_;
    std::vector<LinkInfo> savedCables_;
    // The wrapped group's parameter links when it was wrapped: those across
    // its edge do not survive in the adapter, and the unwrap makes them again.
    std::vector<ParameterLinkRecord> groupLinks_;
    // The links across the group's edge made while the adapter ran it: the
    // wrap that undoes the unwrap makes them again.
    std::vector<ParameterLinkRecord> linksAcross_;
    std::int32_t mode_;
    double factor_;
};

class DSPAdaptCommand : public DSPAdaptCommandBase {
public:
    DSPAdaptCommand(VorbelGroup* parent, VorbelGroup* group, EditContext& context, std::int32_t mode, double factor)
        : DSPAdaptCommandBase("DSP Adapt", parent, group, context, mode, factor) {}

    bool Do() override {
        markModified();
        return wrap();
    }
    bool Undo() override {
        restoreModified();
        return unwrap();
    }
};

// Made with the adapter's own mode and factor.
class DSPUnAdaptCommand : public DSPAdaptCommandBase {
public:
    DSPUnAdaptCommand(VorbelGroup* parent, Vorbel* adapter, EditContext& context, std::int32_t mode, double factor);

    bool Do() override;
    bool Undo() override {
        restoreModified();
        return wrap();
    }
};

} // namespace kestro
