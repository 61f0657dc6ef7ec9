#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <array>
#include <cstdint>
#include <string>

class TextBox;

namespace kestro {

class VorbelGroup;

// "Group Properties": the counts of a group's inputs and outputs of each
// port kind, its name, author, version and palette path. It shows and
// collects values only; the editing commands apply them after OK.
//
// GUI thread; built, run modally and destroyed by one command.
class GroupConfigDialog : public ModalDialog {
public:
    // Kinds in the order the boxes show them.
    enum Kind { kSamples, kMIDI, kDiscrete, kFrequencies, kMagnitudes, kKinds };
    static constexpr std::int64_t kMaxCount = 128;
    static constexpr std::int64_t kMaxVersion = 99;

    // counts: the group's inputs then outputs, by kind in box order. A group
    // whose ports were never set is offered 2 sample and 1 MIDI port each
    // way instead of those four counts.
    GroupConfigDialog(wxWindow* parent, VorbelGroup* group, const std::array<std::int32_t, 10>& counts,
                      const std::string& name, const std::string& author, std::uint16_t versionMajor,
                      std::uint16_t versionMinor, const std::string& displayPath);

    // Inputs by kind, then outputs by kind, each 0..kMaxCount.
    std::array<std::int32_t, 10> getValues() const;
    std::string getName() const;
    std::string getAuthor() const;
    std::string getDisplayPath() const;
    // Read after OK.
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 0;

    // A count or version as typed: leading blanks and a sign taken, digits
    // read until the first other character; none, a negative or an
    // unreadable value give 0, a larger value the limit.
    static std::int64_t parseNumber(const std::string& text, std::int64_t limit);

    TextBox* countBox(int direction, Kind kind) const { return counts_[direction * kKinds + kind]; }
    TextBox* nameBox() const { return name_; }
    TextBox* authorBox() const { return author_; }
    TextBox* majorBox() const { return major_; }
    TextBox* minorBox() const { return minor_; }
    TextBox* displayPathBox() const { return displayPath_; }

private:
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);

    std::array<TextBox*, 10> counts_{};
    TextBox* name_ = nullptr;
    TextBox* author_ = nullptr;
    TextBox* major_ = nullptr;
    TextBox* minor_ = nullptr;
    TextBox* displayPath_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
