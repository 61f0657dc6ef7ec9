#include "tools/auhost/lib/WavFile.h"

#include <sndfile.h>

namespace kestro::auhost {

bool WavFile::read(const std::string& path, WavFile& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 1024 || info.frames < 0) {
        sf_close(file);
        error = "cannot read " + path + ": unusable channel count";
        return false;
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    WavFile result;
    result.sampleRate = info.samplerate;
    result.channels.assign(info.channels, std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t f = 0; f < got; ++f)
        for (int c = 0; c < info.channels; ++c)
            result.channels[c][f] = interleaved[static_cast<std::size_t>(f) * info.channels + c];
    out = std::move(result);
    return true;
}

bool WavFile::write(const std::string& path, std::string& error) const {
    if (channels.empty()) {
        error = "nothing to write to " + path + ": no channels";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const std::size_t n = frames();
    std::vector<float> interleaved(n * channels.size());
    for (std::size_t f = 0; f < n; ++f)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[f * channels.size() + c] = c < channels.size() && f < channels[c].size() ? channels[c][f] : 0;
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n));
    sf_close(file);
    if (written != static_cast<sf_count_t>(n)) {
        error = "cannot write " + path + ": short write";
        return false;
    }
    return true;
}

} // namespace kestro::auhost
