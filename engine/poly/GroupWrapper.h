#pragma once

#include "engine/module/Vorbel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// What the two containers that run a group themselves (the polyphonic
// container and the DSP adapter) have in common: outside processing they
// stand in for the group they wrap. The wrapped group's window, geometry,
// attributes, presets and parameters are the container's; only the
// standard parameters "Open UI", "Use fades", "Mutate", "Randomize" and
// "Mode" are the container's own (links of "Use fades" stay with the
// group). With no group wrapped (after it was handed back) every operation
// is the module base's.
//
// Threads: as for every module; the parameter forwarding runs on the thread
// that changes a value.
class GroupWrapper : public Vorbel {
public:
    // Ids whose parameter, setters and fire belong to the container (set A)
    // and whose text, links and editable flag do (set B).
    static bool ownsParameterId(std::int32_t id);
    static bool ownsLinkId(std::int32_t id);

    // The group stood in for: the first voice, the inner group; null when
    // there is none.
    virtual VorbelGroup* wrappedGroup() const = 0;

    // A parameter link by its ends' owners and ids.
    struct RecordedLink {
        std::string sourceUID;
        std::int32_t sourceId = 0;
        std::string targetUID;
        std::int32_t targetId = 0;
    };
    // GUI thread. The links across the group's edge that wrapping it
    // dropped: taking the group out again can make them again.
    const std::vector<RecordedLink>& droppedLinks() const { return droppedLinks_; }
    // GUI thread. Holds a link of that kind again, once (a module given
    // back or pasted by a text that named it held).
    void holdLink(const RecordedLink& link);
    // GUI thread. Holds that link no longer (it is made again).
    void forgetHeldLink(const RecordedLink& link);

    // --- names ----------------------------------------------------------------
    // The container's rename request, then the group's.
    void setName(const std::string& name) override;
    // The container's own name and window title, then the group's.
    void applyName(const std::string& name) override;
    // The group's name.
    const std::string& getName() const override;
    const char* readName() const override;

    // --- forwarded to the group ---------------------------------------------------
    Geometry* getGeometry(std::uint32_t index) override;
    void setGeometry(Geometry geometry, std::int32_t index) override;
    void addGeometry(Geometry geometry) override;
    std::vector<Geometry>& getGeometries() override;
    void setGeometries(const std::vector<Geometry>& geometries) override;
    std::int32_t getGuiState() override;
    void setWindowGeometry(Geometry geometry) override;
    Geometry& getWindowGeometry() override;
    // The group's base save and load hooks, then those of every module in it.
    void prepareSave() override;
    void finishLoad() override;
    VorbelGUI* getGUI() override;
    // The group's window, under the group's window rule.
    void openUI(wxWindow* parent) override;
    void showUI(bool show) override;
    void closeUI() override;
    bool hasCapabilities(std::int32_t mask) override;
    void setAttribute(const std::string& name, const std::string& value) override;
    std::string& getAttribute(const std::string& name) override;
    bool hasAttribute(const std::string& name) override;
    std::vector<std::string> getAttributeNames() override;
    void choicesChanged(Parameter* parameter) override;
    void randomize() override;
    void mutate() override;
    void getPresetNames(std::vector<std::string>& out) override;
    void saveState() override;
    void loadState() override;
    std::int32_t addPreset(bool readOnly, bool captureAttributes) override;
    void resetPreset(std::uint32_t index) override;
    void copyPreset(std::uint32_t from, std::uint32_t to) override;
    void removePreset(std::uint32_t index) override;
    void renamePreset(std::uint32_t index, const std::string& name) override;
    void reorderPresets(const std::vector<std::int64_t>& order,
                        const std::map<std::int64_t, bool>& readOnlyByIndex) override;
    std::vector<std::unique_ptr<Preset>>& getPresets() override;
    void setPresetParameterRange(std::uint32_t index, std::int32_t id, Parameter* parameter, const std::string& value,
                                 bool locked, double userMin, double userMax, double mutationFactor) override;
    void setParameterRangeInAllPresets(std::int32_t id, bool locked, double userMin, double userMax,
                                       double mutationFactor) override;
    void setPresetAttribute(std::uint32_t index, const std::string& name, const std::string& value) override;
    void clearPresets() override;
    // The container's mode, then the group's (which reaches its sinks and
    // nested groups).
    void setProcessingMode(std::int32_t mode, bool notify) override;

    // --- parameters: set A here, everything else the group's -------------------------------
    Parameter* getParameter(std::int32_t id) override;
    using Vorbel::setParameter;
    bool setParameter(std::int32_t id, const std::string& text) override;
    bool setParameter(Parameter* parameter, float value) override;
    bool setParameter(Parameter* parameter, std::int32_t value) override;
    bool setParameter(Parameter* parameter, const std::string& value) override;
    bool setParameter(Parameter* parameter, bool value) override;
    bool setParameter(Parameter* parameter, Parameter* other) override;
    bool setParameter(Parameter* parameter, double value) override;
    bool incrementParameter(Parameter* parameter, std::int32_t steps, double value) override;
    bool decrementParameter(Parameter* parameter, std::int32_t steps, double value) override;
    void setParameterEditable(Parameter* parameter, bool editable) override;
    bool getValueText(Parameter* parameter, std::string& out) override;
    void addLink(std::int32_t id, Parameter* target) override;
    void removeLink(std::int32_t id, Parameter* target) override;
    void fireParameterUpdate(Parameter* parameter, bool includeSelf) override;
    // The group's lists without the container's ids, then the container's
    // own without "Preset Number".
    void getExportedParameters(ParameterList& out) override;
    void getParametersFlagB(ParameterList& out) override;
    void getParameters(ParameterList& out) override;

protected:
    GroupWrapper();

    // Whether fireParameterUpdate of this id runs on the container.
    virtual bool firesOwn(std::int32_t id) const { return ownsParameterId(id); }
    // The container's own links as (its parameter, target) pairs.
    void getOwnLinks(ParameterLinkList& out);
    // Ports take the names of the group's ports of the same kind, direction
    // and index within the kind.
    void nameChannelsAfter(VorbelGroup* group);
    // Counts of the group's ports of a kind.
    static std::uint32_t countPorts(VorbelGroup* group, int direction, PortKind kind);
    // GUI thread, before the wrap drops the group's links from the pool:
    // notes those with one end on a module inside group and the other
    // outside it; with groupsOwn also those of group's own parameters that
    // do not stay.
    void recordDroppedLinks(VorbelGroup* group, bool groupsOwn);

private:
    // The group when the parameter's id is not the container's, else null.
    VorbelGroup* forwardTarget(const Parameter* parameter) const;
    // The container's own parameter of the parameter's id.
    Parameter* ownParameter(const Parameter* parameter);

    std::vector<RecordedLink> droppedLinks_;
};

} // namespace kestro
