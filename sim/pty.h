#pragma once
// The simulator's end of the line: a pseudo-terminal master in raw mode, and
// the port entry COMn through which the program finds the slave.

#include <string>

namespace vm::sim {

class Pty {
public:
    Pty() = default;
    ~Pty() { close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens a master (non-blocking) and puts its slave in raw mode. Empty on
    // success, otherwise what failed.
    std::string open();
    void close();

    int fd() const { return fd_; }
    const std::string& slave_path() const { return slave_; }

    // The speed the program last set on the slave, in bit/s (the master
    // reads the slave's settings); 0 when it is no standard speed.
    int line_speed() const;

private:
    int fd_ = -1;
    std::string slave_;
};

// bit/s of a termios speed constant; 0 for one that is not listed.
int baud_of_speed_constant(unsigned speed);

// $XDG_CONFIG_HOME/velmora-monitor/ports, XDG_CONFIG_HOME defaulting to ~/.config.
std::string default_ports_dir();

// COM1..COM256, written as the program writes them (no leading zeros).
bool is_port_name(const std::string& name);

// A simulator's hold on the name COMn in a ports folder, kept for as long as
// it serves that name: an exclusive lock on dir/.COMn.sim, a file that also
// records the pseudo-terminal the entry points to. A simulator killed before
// it could tidy up releases the lock with its process, so the next one to take
// the name knows the entry left behind is a dead simulator's, even when some
// other program has since opened a pseudo-terminal with the same number.
class PortClaim {
public:
    PortClaim() = default;
    ~PortClaim() { release(); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;

    // Takes the name, creating dir (and its parents) if needed, and removes
    // the entry a previous simulator of this name left: one whose device is
    // gone, or one that still names the pseudo-terminal that simulator
    // recorded. Empty on success, otherwise what failed (another simulator
    // serving the name now, for one).
    std::string take(const std::string& dir, const std::string& name);
    // Records the pseudo-terminal the entry now names.
    void record(const std::string& target);
    // Gives the name up and removes the claim file.
    void release();

private:
    int fd_ = -1;
    std::string path_;
};

// Creates dir (and its parents) and the symlink dir/name -> target. A stale
// entry is replaced: one whose device is gone, or one that already names
// target (the caller holds that pseudo-terminal now, so whoever made the
// entry has gone). A live one is left alone and is an error. Empty on
// success, otherwise what failed; `path` gets the entry's path.
std::string create_port_entry(const std::string& dir, const std::string& name, const std::string& target,
                              std::string& path);

// Removes the entry if it still points to target; leaves anything else alone.
void remove_port_entry(const std::string& path, const std::string& target);

}  // namespace vm::sim
