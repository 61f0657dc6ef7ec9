#pragma once

#include "gui/prefs/PrefPane.h"

namespace kestro {

// The "Disk I/O" page: the wave header form and the preferred output
// format, stored by index and read where files are written.
class DiskIOPane : public PrefPane {
public:
    explicit DiskIOPane(wxWindow* parent);
    ~DiskIOPane() override;
    bool apply() override;

    std::unique_ptr<ChoicePrefField> wavex;
    std::unique_ptr<ChoicePrefField> preferredFormat;
};

} // namespace kestro
