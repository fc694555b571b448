// Linux: COMn stands for the device the ports map names. The holder of a
// port is the process whose flock is on the device (the lock every opening
// of this program takes), or else a process with the device open.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/port_state.h"
#include "platform/serial_port_posix.h"

namespace vm {

namespace {

bool is_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "velmora-monitor (pid 4242)"; the program's name as the kernel keeps it.
std::string process_text(const std::string& pid) {
    std::string name;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::getline(comm, name);
    return (name.empty() ? std::string("pid ") + pid : name + " (pid " + pid + ")");
}

// The pid whose flock lies on the device node `st`, from /proc/locks lines
// such as "1: FLOCK  ADVISORY  WRITE 4242 00:19:7 0 EOF" (device in hex,
// inode in decimal); lines of waiting locks ("1: -> FLOCK ...") are skipped.
std::string flock_owner(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string id, type, kind, access, pid, where;
        if (!(words >> id >> type >> kind >> access >> pid >> where) || type != "FLOCK") continue;
        unsigned maj = 0, min = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &inode) != 3) continue;
        if (maj == major(st.st_dev) && min == minor(st.st_dev) && inode == st.st_ino && is_number(pid)) return pid;
    }
    return {};
}

// A process other than this one with the character device `rdev` open.
std::string opener_of(dev_t rdev) {
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return {};
    std::string found;
    while (const dirent* p = ::readdir(proc)) {
        const std::string pid = p->d_name;
        if (!is_number(pid) || pid == self) continue;
        const std::string fd_dir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (!fds) continue;  // another user's process, or one that has ended
        while (const dirent* f = ::readdir(fds)) {
            struct stat st {};
            if (f->d_name[0] == '.' || ::stat((fd_dir + "/" + f->d_name).c_str(), &st) != 0) continue;
            if (S_ISCHR(st.st_mode) && st.st_rdev == rdev) {
                found = pid;
                break;
            }
        }
        ::closedir(fds);
        if (!found.empty()) break;
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::string port_device(const std::string& name) {
    const auto path = resolve_port_name(name);
    if (!path) return {};
    // A ports-map entry is shown as the device it leads to.
    char target[4096];
    const ssize_t n = ::readlink(path->c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : *path;
}

std::string port_of_device(const std::string& device) {
    // Devices are compared as the files they are, so a link in the ports
    // map, a /dev/serial/by-id name and the tty itself all meet.
    struct stat wanted {};
    if (::stat(device.c_str(), &wanted) != 0) return {};
    for (int n = 1; n <= 256; ++n) {
        const std::string name = "COM" + std::to_string(n);
        const auto path = resolve_port_name(name);
        struct stat st {};
        if (path && ::stat(path->c_str(), &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
            return name;
    }
    return {};
}

std::string port_holder(const std::string& name) {
    const auto path = resolve_port_name(name);
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    std::string pid = flock_owner(st);
    if (pid.empty()) pid = opener_of(st.st_rdev);
    return pid.empty() ? std::string() : process_text(pid);
}

}  // namespace vm
