#pragma once

#include "editing/EditorView.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// The editor without a display: boxes and cables kept as records, so that
// commands run from scripts and tests and the records can be checked
// against the shown group. A box is 100 x 20 unless the command that made
// it asked for another width.
//
// GUI thread only.
class HeadlessView : public EditorView {
public:
    struct Box {
        BoxPlace place;
        bool selected = false;
        bool coloured = false;
        float colour[4] = {};
    };
    using BoxKey = std::pair<std::string, std::uint32_t>;  // module UID, box index

    VorbelGroup* shownGroup() override { return shown_; }
    void showGroup(VorbelGroup* group) override;
    void enableParentButton(bool enabled) override { parentButton_ = enabled; }
    void makeBodies(Vorbel* module, float x, float y, float width, float height) override;
    bool removeBodies(const std::string& uid, BoxPlace* last) override;
    bool hasBodies(const std::string& uid) override;
    bool boxSize(const std::string& uid, std::uint32_t index, float& w, float& h) override;
    void makeCable(const LinkInfo& link) override;
    bool removeCable(const LinkInfo& link) override;
    void moveBox(const std::string& uid, std::uint32_t index, float x, float y) override;
    void colourBodies(const std::string& uid, const float rgba[4]) override;
    void resetBodyColour(const std::string& uid) override;
    void unselectAll() override;
    void selectBodies(const std::string& uid) override;
    void selectCable(const LinkInfo& link) override;
    void refresh() override { ++refreshes_; }
    double backingScale() override { return 1.0; }
    std::int32_t pasteCounter() override { return pasteCounter_; }
    void setPasteCounter(std::int32_t counter) override { pasteCounter_ = counter; }
    void clickPoint(float& x, float& y) override {
        x = clickX_;
        y = clickY_;
    }
    void setArrowCursor() override {}
    void statusMessage(const std::string& text) override { status_ = text; }

    // --- for scripts and tests ---------------------------------------------------------
    void setClickPoint(float x, float y) {
        clickX_ = x;
        clickY_ = y;
    }
    const std::map<BoxKey, Box>& boxes() const { return boxes_; }
    const std::vector<LinkInfo>& cables() const { return cables_; }
    const std::vector<LinkInfo>& selectedCables() const { return selectedCables_; }
    bool parentButton() const { return parentButton_; }
    const std::string& status() const { return status_; }
    int refreshes() const { return refreshes_; }
    // Empty when the records mirror the shown group exactly (a box per
    // module box, a cable per link, nothing more); else what differs.
    std::string mismatch() const;

private:
    VorbelGroup* shown_ = nullptr;
    std::map<BoxKey, Box> boxes_;
    std::vector<LinkInfo> cables_;
    std::vector<LinkInfo> selectedCables_;
    bool parentButton_ = false;
    std::string status_;
    std::int32_t pasteCounter_ = 0;
    float clickX_ = 0.0f;
    float clickY_ = 0.0f;
    int refreshes_ = 0;
};

} // namespace kestro
