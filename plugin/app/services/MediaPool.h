#pragma once

#include "plugin/app/services/ServiceSingleton.h"

#include <string>

namespace kestro {

// The shared media pool. Loading files into it belongs to the media side,
// which is not built yet; start-up creates it and asks for its file filters.
class MediaPool : public ServiceSingleton<MediaPool> {
public:
    // GUI thread. The file-dialog filter of the kinds the pool loads.
    void buildFileFilters();
    const std::string& fileFilters() const { return fileFilters_; }

private:
    friend class ServiceSingleton<MediaPool>;
    MediaPool() = default;
    ~MediaPool() = default;

    std::string fileFilters_;
};

} // namespace kestro
