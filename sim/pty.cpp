/*
 * Opens the pseudo-terminal that stands in for a serial line and manages the COMn symlink that
 * leads to its slave. PortClaim guards the name with a file lock, and the slave path recorded in
 * that file lets the next holder recognise a leftover link. The claim has to be taken before
 * anything is recorded, since record does nothing without it. Links are replaced or removed only
 * after checking where they point, so another program's entry is left alone.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vm::sim {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run before any other call that could change it; the error paths below
// build their text first and close afterwards.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The termios constants are not promised to equal the speed in bit/s, hence a table instead of a
// cast.
constexpr struct {
    speed_t constant;
    int baud;
} kSpeedConstants[] = {
    {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},       {B200, 200},
    {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},   {B19200, 19200}, {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
    {B460800, 460800}, {B921600, 921600},
};

}  // namespace

// Can be called again: the old master is closed first, and each failure leaves the object closed
// with an empty slave path.
std::string Pty::open() {
    close();
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return os_error("posix_openpt");
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        const std::string error = os_error("grantpt/unlockpt");
        close();
        return error;
    }
    char name[128];
    if (ptsname_r(fd_, name, sizeof name) != 0) {
        const std::string error = os_error("ptsname_r");
        close();
        return error;
    }
    slave_ = name;
    // Raw from the start, so nothing the sensor sends is echoed back to it or
    // altered before the program sets the line up itself.
    termios t{};
    // The comma expression is there because cfmakeraw returns nothing: it edits t, and the result
    // of tcsetattr is what gets tested.
    if (tcgetattr(fd_, &t) != 0 || (cfmakeraw(&t), tcsetattr(fd_, TCSANOW, &t)) != 0) {
        const std::string error = os_error("setting the line raw");
        close();
        return error;
    }
    return {};
}

void Pty::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    slave_.clear();
}

int Pty::line_speed() const {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return 0;
    return baud_of_speed_constant(cfgetospeed(&t));
}

int baud_of_speed_constant(unsigned speed) {
    for (const auto& s : kSpeedConstants)
        if (s.constant == speed) return s.baud;
    return 0;
}

std::string default_ports_dir() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the user's password entry, and to the root folder
        // if there is none.
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/velmora-monitor/ports";
}

bool is_port_name(const std::string& name) {
    // The length limit leaves at most three digits, so n cannot overflow below. Refusing a leading
    // '0' turns away "COM0" and "COM01", which keeps one spelling per port.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') return false;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 256;
}

// Works in three steps: lock the claim file, make sure the lock is on the file the path still
// names, then clear away the link of an earlier holder. The link is touched only once the lock is
// held.
std::string PortClaim::take(const std::string& dir, const std::string& name) {
    release();
    if (!is_port_name(name)) return "\"" + name + "\" is no port name (COM1..COM256)";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir + ": " + ec.message();
    const std::string path = (fs::path(dir) / ("." + name + ".sim")).string();
    // The file can be unlinked by a simulator giving the name up between our
    // open and our lock; the lock counts only on the file the path still names.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_CLOEXEC keeps a program started from here from inheriting the descriptor, and with it
        // the lock. O_NOFOLLOW makes the open fail if the claim path is itself a symlink.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return os_error("cannot open " + path);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            const std::string error = busy ? name + " is served by another simulator running now; choose another port"
                                           : os_error("cannot lock " + path);
            ::close(fd);
            return error;
        }
        struct stat held {};
        struct stat named {};
        // Same device and inode means the locked file is still the one at the path. Otherwise it
        // was unlinked or replaced in between, and the loop opens the path again.
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            break;
        }
        ::close(fd);
    }
    if (fd_ < 0) return "cannot hold " + path + ": it keeps being replaced";

    char previous[256];
    const ssize_t n = ::pread(fd_, previous, sizeof previous - 1, 0);
    // A new claim file reads as empty, so only a link whose device is gone can then count as a
    // leftover.
    const std::string recorded = n > 0 ? std::string(previous, static_cast<std::size_t>(n)) : std::string();
    const fs::path entry = fs::path(dir) / name;
    if (fs::is_symlink(fs::symlink_status(entry, ec))) {
        // exists follows the link, so it is false when the target has disappeared, whereas
        // symlink_status above looks at the link itself.
        const bool gone = !fs::exists(entry, ec);
        const bool left_by_us = !recorded.empty() && fs::read_symlink(entry, ec) == fs::path(recorded);
        if (gone || left_by_us) fs::remove(entry, ec);
    }
    return {};
}

void PortClaim::record(const std::string& target) {
    if (fd_ < 0) return;
    // Emptied first so that a shorter path leaves no tail: "/dev/pts/3" written over "/dev/pts/12"
    // would read "/dev/pts/32".
    if (::ftruncate(fd_, 0) != 0) return;
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_, target.data(), target.size(), 0);
}

void PortClaim::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());  // while the lock is still held, so nobody holds a file that is going
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::string create_port_entry(const std::string& dir, const std::string& name, const std::string& target,
                              std::string& path) {
    if (!is_port_name(name)) return "\"" + name + "\" is no port name (COM1..COM256)";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir + ": " + ec.message();
    path = (fs::path(dir) / name).string();
    // Does not follow the link, so a dangling one still counts as existing and gets replaced
    // instead of making create_symlink fail.
    const auto status = fs::symlink_status(path, ec);
    if (fs::exists(status)) {
        // An entry left by a simulator that did not stop cleanly points to a
        // device that is gone, or to the pseudo-terminal just opened here.
        const bool stale = fs::is_symlink(status) && (!fs::exists(path, ec) || fs::read_symlink(path, ec) == target);
        if (!stale)
            return path + " already exists and is in use (it names " + fs::read_symlink(path, ec).string() +
                   "); choose another port, or remove it if nothing runs there";
        fs::remove(path, ec);
    }
    fs::create_symlink(target, path, ec);
    if (ec) return "cannot create " + path + ": " + ec.message();
    return {};
}

// Compares the target before deleting, so an entry that has since been pointed at another
// pseudo-terminal survives. Errors are swallowed, as there is no result to report them in.
void remove_port_entry(const std::string& path, const std::string& target) {
    std::error_code ec;
    if (path.empty() || !fs::is_symlink(fs::symlink_status(path, ec))) return;
    if (fs::read_symlink(path, ec) == fs::path(target) && !ec) fs::remove(path, ec);
}

}  // namespace vm::sim
