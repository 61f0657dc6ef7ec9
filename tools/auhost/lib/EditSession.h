#pragma once

#include "platform/au/AUTypes.h"

#include <ostream>
#include <string>
#include <vector>

namespace kestro::auhost {

class UnitSession;
struct RenderJob;
struct RenderOutput;

struct TimedParameter {
    au::AudioUnitParameterID id;
    float value;
    double seconds;        // after the editor opened
    bool onSignal = false; // instead: once SIGUSR1 comes
};

struct EditPlan {
    std::string screenshot; // empty: none
    double screenshotAfter = 2.0;
    double quitAfter = -1.0;    // negative: never
    double reenterAfter = -1.0; // negative: never
    std::vector<TimedParameter> timed;
};

// `auhost edit`: the unit renders on its render thread until told to stop
// while the main thread runs the main loop with the unit's editor open.
// Stops when the editor's window asks to close, on SIGINT or SIGTERM, after
// quitAfter, or once the screenshot is taken; then takes the editor down as
// a host does. SIGUSR1 sets the parameters waiting for it and releases the
// next step of MIDI, so a driving script makes them happen when it is
// ready, whatever its machine's speed.
class EditSession {
public:
    // job: input and keepOutput set by the caller. Prints the editor's
    // window line (and the screenshot's) to out.
    static bool run(UnitSession& session, RenderJob& job, const EditPlan& plan, RenderOutput& output,
                    std::ostream& out, std::string& error);

    // The root window of the display into a PNG file (ImageMagick's import).
    static bool takeScreenshot(const std::string& path, std::string& error);
};

} // namespace kestro::auhost
