#pragma once

#include "persistence/groups/ProgressBox.h"

namespace kestro {

// The group library's progress boxes as the toolkit's progress dialog
// (ProgressListenerDialog): application-modal, hidden at the maximum, with
// Cancel. Installed while the toolkit runs. GUI thread.
class WxProgressBoxes : public ProgressBoxMaker {
public:
    static WxProgressBoxes& instance();
    std::unique_ptr<ProgressBox> open(const std::string& title, const std::string& message, int maximum, int width,
                                      int height) override;
};

} // namespace kestro
