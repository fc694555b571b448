#pragma once
// Commands that change a running simulator, so that a long test can switch
// faults on and off on a live link. One command a line, one answer line each:
//
//   fault FAULT     switch a fault on (the --fault text form)
//   clear [NAME]    switch every fault off, or only those named NAME
//   faults          list the faults on now
//   level N, cnt N, temperature N     change a reading
//   block B         block B (0..3) as a ReadBlock reply would carry it now
//   state           kind, speed, address, flags, option and calibration points
//   help            the list of commands
//
// Answers start with "ok", "faults:", "block B " (then the bytes in hex), "state" or
// "error: " with the reason. Blank lines and lines starting with # get none.

#include <optional>
#include <string>
#include <thread>

#include "sim/simulator.h"

namespace vm::sim {

// Carries out one command line; nullopt for a line that needs no answer.
std::optional<std::string> control_command(Simulator& sim, const std::string& line);

// The command list, for --help.
const char* control_help();

// Reads command lines from a FIFO, made when missing (and removed again at
// stop), or from standard input ("-"), on a thread of its own, and writes
// each answer as one line "control: ANSWER" on standard output. A FIFO may be
// opened and closed by any number of writers in turn.
class ControlChannel {
public:
    explicit ControlChannel(Simulator& sim) : sim_(sim) {}
    ~ControlChannel() { stop(); }
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Empty on success, otherwise what failed (nothing is left behind then).
    std::string start(const std::string& path);
    // Stops reading; safe to repeat.
    void stop();

private:
    void run();
    void take(const char* data, std::size_t n);

    Simulator& sim_;
    std::string fifo_;  // the FIFO made here; empty when none
    int fd_ = -1;
    bool own_fd_ = false;
    int wake_[2] = {-1, -1};
    std::string pending_;
    bool discarding_ = false;  // inside an over-long line
    std::thread thread_;
};

}  // namespace vm::sim
