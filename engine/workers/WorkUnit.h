#pragma once

namespace kestro {

// A one-shot job for the worker thread: posted with
// WorkerThread::postWorkUnit, run once per posting, then forgotten. The
// poster owns the unit and removes it (WorkerThread::removeWorkUnit) before
// it is destroyed.
class WorkUnit {
public:
    virtual ~WorkUnit() = default;
    // Worker thread.
    virtual void doWork() = 0;
};

} // namespace kestro
