#include "sim/pty.h"

#include <fcntl.h>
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

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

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
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/velmora-monitor/ports";
}

bool is_port_name(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') return false;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 256;
}

void remove_stale_port_entry(const std::string& dir, const std::string& name) {
    if (!is_port_name(name)) return;
    std::error_code ec;
    const fs::path path = fs::path(dir) / name;
    if (fs::is_symlink(fs::symlink_status(path, ec)) && !fs::exists(path, ec) && !ec) fs::remove(path, ec);
}

std::string create_port_entry(const std::string& dir, const std::string& name, const std::string& target,
                              std::string& path) {
    if (!is_port_name(name)) return "\"" + name + "\" is no port name (COM1..COM256)";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir + ": " + ec.message();
    path = (fs::path(dir) / name).string();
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

void remove_port_entry(const std::string& path, const std::string& target) {
    std::error_code ec;
    if (path.empty() || !fs::is_symlink(fs::symlink_status(path, ec))) return;
    if (fs::read_symlink(path, ec) == fs::path(target) && !ec) fs::remove(path, ec);
}

}  // namespace vm::sim
