#pragma once

namespace kestro {

// The process's application object. The first plug-in instance of the
// process creates it through createVorbelApp and runs OnInit, which brings up
// the process-wide services in their fixed order; the last instance to close
// runs OnExit, which releases them in reverse.
class VorbelApp {
public:
    VorbelApp();
    virtual ~VorbelApp();

    VorbelApp(const VorbelApp&) = delete;
    VorbelApp& operator=(const VorbelApp&) = delete;

    // False when start-up failed; the caller then fails its initialisation.
    virtual bool OnInit();
    virtual int OnExit();
};

// The application factory the toolkit start asks for the one object.
VorbelApp* createVorbelApp();

} // namespace kestro
