#pragma once
// A run of steps in which the first failure sticks. The write tasks
// (link/write_task.h), the block sequences (link/block_sequences.cpp) and
// the firmware restore (link/firmware_restore.cpp) talk to the sensor as a
// list of steps; once one step has failed, nothing further may reach the
// sensor and the run reports that first failure.
//
// StepRun keeps the outcome. A step that would act runs through step(), or
// asks going() first; a step that fails calls fail() with what the run is to
// report. Only the first failure is kept, and only for it does fail() run its
// `first` action (a diagnostic line, the disconnect routine), so a later
// failure neither replaces the outcome nor repeats those effects. fail()
// returns false, so a step can read `return done || run.fail(...)`.
//
// Failure is whatever its user reports: BlockResult for a block sequence,
// TaskEnd for a write task, a text naming the step for a conversation that
// only needs one (the firmware restore). A run that never failed has no
// failure (failure() empty).

#include <optional>
#include <utility>

namespace vm {

template <class Failure>
class StepRun {
public:
    // True while no step has failed.
    bool going() const { return !failure_.has_value(); }
    // The first failure; empty while every step has gone through.
    const std::optional<Failure>& failure() const { return failure_; }

    // Runs s (a callable returning bool) while the run is going and returns
    // what it did; false, with s not run, once a failure is kept.
    template <class Step>
    bool step(Step&& s) {
        return going() && std::forward<Step>(s)();
    }

    // Keeps f when it is the first failure; false either way.
    bool fail(Failure f) {
        return fail(std::move(f), [] {});
    }
    // The same; `first` runs only when f is the one kept, after it is kept.
    template <class First>
    bool fail(Failure f, First&& first) {
        if (!going()) return false;
        failure_ = std::move(f);
        std::forward<First>(first)();
        return false;
    }

private:
    std::optional<Failure> failure_;
};

}  // namespace vm
