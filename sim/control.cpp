/*
 * Lets a running simulator be steered by text lines from standard input or a FIFO. ControlChannel
 * reads on its own thread, cuts the bytes into lines, passes each to control_command and prints
 * the answer on standard output. A pipe wakes that thread when stop is called. The descriptors are
 * set up before the thread starts and closed only after it has been joined, so the thread never
 * polls a closed one.
 */
#include "sim/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace vm::sim {

namespace {

constexpr std::size_t kLongestLine = 1024;
constexpr std::size_t kReadChunk = 512;

// Takes digits only, because stoul would accept a sign and turn "-1" into a huge number. Ten
// digits at most keep the value within a 64-bit unsigned long, and the test against max does the
// rest; "007" is read as 7.
std::optional<unsigned long> whole_number(const std::string& text, unsigned long max) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long v = std::stoul(text);
    if (v > max) return std::nullopt;
    return v;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string error(const std::string& why) { return "error: " + why; }

std::string list_faults(const Simulator& sim) {
    std::string text = "faults:";
    for (const Fault& f : sim.faults()) text += " " + fault_text(f);
    return text;
}

std::string set_reading(Simulator& sim, const std::string& name, const std::string& value) {
    // Any name other than level and cnt gets the one-byte limit, so the caller must pass one of
    // the three reading names. The limits make the casts below lossless.
    const unsigned long max = name == "level" ? 0xFFFF : name == "cnt" ? 0xFFFFFF : 0xFF;
    const auto v = whole_number(value, max);
    if (!v) return error(name + " takes a whole number 0.." + std::to_string(max));
    if (name == "level") sim.set_level(static_cast<std::uint16_t>(*v));
    if (name == "cnt") sim.set_cnt(static_cast<std::uint32_t>(*v));
    if (name == "temperature") sim.set_temperature(static_cast<std::uint8_t>(*v));
    return "ok";
}

// Uses errno, so it has to run before any other system call can overwrite it.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

const char* control_help() {
    return R"(  fault FAULT         switch a fault on (FAULT as for --fault)
  clear [NAME]        switch every fault off, or only those named NAME
  faults              list the faults on now
  level N             change the reading N (0..65535)
  cnt N               change the raw count (0..16777215)
  temperature N       change the temperature (0..255)
  block B             print block B (0..3) as a ReadBlock reply carries it now
  state               print kind, speed, address, flags, option and points
  help                list these commands
)";
}

// Returns nothing for a blank line or one starting with #, and such lines get no answer. Each
// command also checks its word count, so "level" without a number ends in the unknown-command
// error.
std::optional<std::string> control_command(Simulator& sim, const std::string& line) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty() || w[0][0] == '#') return std::nullopt;
    const std::string& command = w[0];
    if (command == "fault" && w.size() == 2) {
        std::string why;
        if (!sim.inject(w[1], &why)) return error(why);
        return "ok";
    }
    if (command == "clear" && w.size() == 1) {
        sim.clear_faults();
        return "ok";
    }
    if (command == "clear" && w.size() == 2) {
        if (!sim.clear_fault(w[1])) return error("no fault \"" + w[1] + "\" is on");
        return "ok";
    }
    if (command == "faults" && w.size() == 1) return list_faults(sim);
    if ((command == "level" || command == "cnt" || command == "temperature") && w.size() == 2)
        return set_reading(sim, command, w[1]);
    if (command == "block" && w.size() == 2) {
        const auto n = whole_number(w[1], 3);
        if (!n) return error("block takes a block number 0..3");
        return "block " + w[1] + " " + hex_spaced(sim.block(static_cast<int>(*n)));
    }
    if (command == "state" && w.size() == 1) {
        const Simulator::Calibration c = sim.calibration();
        return "state kind " + std::string(kind_name(sim.running_kind())) + " speed " + std::to_string(sim.speed()) +
               " address " + std::to_string(sim.address()) + " flags " + std::to_string(sim.flags()) + " option " +
               std::to_string(sim.option()) + " empty " + std::to_string(c.empty) + " full " + std::to_string(c.full);
    }
    if (command == "help" && w.size() == 1) {
        std::string text = "commands:";
        for (const char* c : {"fault FAULT", "clear [NAME]", "faults", "level N", "cnt N", "temperature N", "block B",
                              "state", "help"})
            text += std::string(" ") + c + ";";
        // Removes the semicolon after the last entry.
        text.pop_back();
        return text;
    }
    return error("unknown command \"" + line + "\" (try help)");
}

// Returns an empty text on success and the reason otherwise. On the failures after a FIFO may have
// been made, stop() is called to undo what was set up.
std::string ControlChannel::start(const std::string& path) {
    if (thread_.joinable()) return "already reading commands";
    if (path == "-") {
        // Standard input is borrowed: own_fd_ stays false, so stop does not close it.
        fd_ = STDIN_FILENO;
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            // An existing FIFO is used but not recorded in fifo_, so stop removes only one that
            // was made here.
            if (!S_ISFIFO(st.st_mode)) return path + " exists and is no FIFO";
        } else if (::mkfifo(path.c_str(), 0600) == 0) {
            fifo_ = path;
        } else {
            return os_error("cannot make the FIFO " + path);
        }
        // Opened for writing as well, so the FIFO never reports the end of
        // input while no writer has it open: writers may come and go.
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            // The message is built before stop(), whose own system calls could change errno.
            const std::string why = os_error("cannot open " + path);
            stop();
            return why;
        }
        own_fd_ = true;
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const std::string why = os_error("pipe2");
        stop();
        return why;
    }
    // Started last, because run reads fd_ and wake_ without a lock.
    thread_ = std::thread([this] { run(); });
    return {};
}

// Wakes the thread, joins it and only then closes the descriptors. Everything is reset, so a
// second call does nothing. It must not be called from the control thread, which cannot join
// itself.
void ControlChannel::stop() {
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    own_fd_ = false;
    if (!fifo_.empty()) ::unlink(fifo_.c_str());
    fifo_.clear();
}

void ControlChannel::run() {
    bool reading = true;
    for (;;) {
        // Built anew on each pass, so revents is 0 when poll is interrupted and the loop simply
        // goes round again.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
        // Once input has ended only the wake pipe is polled; an ended descriptor would make poll
        // return at once, over and over.
        if (::poll(fds, reading ? 2 : 1, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (!reading || fds[1].revents == 0) continue;
        char buf[kReadChunk];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            take(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            reading = false;  // standard input has ended: the sensor runs on
        }
    }
}

// Splits what came into lines and answers each complete one.
void ControlChannel::take(const char* data, std::size_t n) {
    // pending_ and discarding_ live on between calls, so a line may arrive in several reads and
    // one read may hold several lines.
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\n') {
            // The 1024th character is still kept; the 1025th empties the buffer, and the rest is
            // skipped up to the newline, which gives one error for the whole line.
            if (!discarding_ && pending_.size() < kLongestLine) {
                pending_.push_back(c);
            } else if (!discarding_) {
                discarding_ = true;
                pending_.clear();
            }
            continue;
        }
        std::optional<std::string> answer;
        if (discarding_) {
            answer = error("line longer than " + std::to_string(kLongestLine) + " characters, ignored");
        } else {
            // Accepts lines that end in CR LF as well.
            if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
            answer = control_command(sim_, pending_);
        }
        pending_.clear();
        discarding_ = false;
        if (answer) std::cout << ("control: " + *answer + "\n") << std::flush;
    }
}

}  // namespace vm::sim
