#include "engine/poly/SelectionVoiceCloner.h"

#include "engine/group/VorbelGroup.h"
#include "platform/log/TraceLog.h"

#include <memory>
#include <sstream>
#include <utility>

namespace kestro {

SelectionVoiceCloner::SelectionVoiceCloner(Writer writer, Reader reader)
    : writer_(std::move(writer)), reader_(std::move(reader)) {}

bool SelectionVoiceCloner::capture(VorbelGroup& voice) {
    text_.clear();
    aroundUID_ = voice.getParentGroup() ? voice.getParentGroup()->getUID() : std::string();
    if (!writer_ || !reader_) {
        TraceLog::error("Polyphonize: no selection writer or reader, no voices copied");
        return false;
    }
    std::ostringstream out;
    const bool written = writer_(voice, out);
    // An incomplete document would paste a partial voice.
    if (!written || !out) {
        TraceLog::errorf("Polyphonize: voice %s could not be written, no voices copied", voice.getUID().c_str());
        return false;
    }
    text_ = std::move(out).str();
    if (text_.empty()) {
        TraceLog::errorf("Polyphonize: voice %s wrote nothing, no voices copied", voice.getUID().c_str());
        return false;
    }
    return true;
}

VorbelGroup* SelectionVoiceCloner::makeCopy(VorbelContext* context, DSPInfo* dspInfo) {
    if (text_.empty() || !reader_)
        return nullptr;
    // A container inside the voice captures its own first voice while the
    // copy is read: this voice's text is the next copy's again.
    const std::string text = text_;
    const std::string around = aroundUID_;
    auto holder = std::make_unique<VorbelGroup>(nullptr);
    holder->init(context, dspInfo);
    // A group around the container leads only what lies inside it.
    if (auto* parent = dynamic_cast<VorbelGroup*>(findVorbelByUID(around)))
        holder->setParentGroup(parent);
    const bool read = reader_(text, *holder, context);
    text_ = text;
    aroundUID_ = around;
    if (!read || holder->getChildren().empty()) {
        TraceLog::error("Polyphonize: pasting the voice built nothing");
        return nullptr;
    }
    const auto first = holder->getChildren().begin();
    if (!dynamic_cast<VorbelGroup*>(first->second.get())) {
        TraceLog::errorf("Polyphonize: pasted %s is not a group", first->first.c_str());
        return nullptr;
    }
    // Whatever else was pasted goes with the holder.
    return static_cast<VorbelGroup*>(holder->removeChild(first->first, true, false).release());
}

} // namespace kestro
