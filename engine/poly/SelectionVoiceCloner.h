#pragma once

#include "engine/poly/VoiceCloner.h"

#include <functional>
#include <ostream>
#include <string>

namespace kestro {

// Copies a voice through a selection document held in memory: capture
// writes the voice once, every copy pastes the text into a temporary group
// and takes the pasted group out of it. The temporary group names the
// voice's parent as its own (holding nothing of it), so that the reader
// makes the sync links from groups around the container. Nothing touches
// the file system.
// The layout side supplies the writer and the reader of the document.
//
// GUI thread only.
class SelectionVoiceCloner : public VoiceCloner {
public:
    // Writes voice as a selection document; false when the text is incomplete.
    using Writer = std::function<bool(VorbelGroup& voice, std::ostream& out)>;
    // Pastes the document into target (attached to context); false when
    // the text holds nothing that could be built.
    using Reader = std::function<bool(const std::string& text, VorbelGroup& target, VorbelContext* context)>;

    SelectionVoiceCloner(Writer writer, Reader reader);

    bool capture(VorbelGroup& voice) override;
    VorbelGroup* makeCopy(VorbelContext* context, DSPInfo* dspInfo) override;

    const std::string& text() const { return text_; }

private:
    Writer writer_;
    Reader reader_;
    std::string text_;
    std::string aroundUID_;  // the captured voice's parent, if any
};

} // namespace kestro
