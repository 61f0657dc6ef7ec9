#pragma once

#include <memory>
#include <string>

namespace kestro {

// A progress box of long work on the GUI thread: the GUI fills it with its
// progress dialog; without one the work only logs.
class ProgressBox {
public:
    virtual ~ProgressBox() = default;
    // value 0..maximum; an empty message keeps the shown one. False once
    // the user asked to stop.
    virtual bool update(int value, const std::string& message) = 0;
};

class ProgressBoxMaker {
public:
    virtual ~ProgressBoxMaker() = default;
    // A box shown at once, sized width x height when both are positive;
    // null for none. GUI thread.
    virtual std::unique_ptr<ProgressBox> open(const std::string& title, const std::string& message, int maximum,
                                              int width, int height) = 0;
};

// Not owned; null: no boxes. Installed while the toolkit runs.
void setProgressBoxMaker(ProgressBoxMaker* maker);
ProgressBoxMaker* progressBoxMaker();

} // namespace kestro
