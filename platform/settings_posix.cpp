// Where the settings file lives on Linux, and how it is read.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/settings.h"
#include "platform/settings_file.h"

namespace vm {
namespace {

// An empty HOME counts as unset, and the user database is asked next. The result is empty when
// neither names a folder.
std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r also returns 0 when the user has no entry, and only found tells the two apart.
    // pw_dir points into buf, so it is copied into the returned string before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::string because(const char* what, int err) {
    return std::string(what) + " (" + std::strerror(err) + ")";
}

}  // namespace

std::string config_directory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        base = home_directory() + "/.config";
    }
    return base + "/velmora-monitor";
}

std::string data_directory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string base = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : home_directory() + "/.local/share";
    return base + "/velmora-monitor";
}

std::string settings_file_path() { return config_directory() + "/settings.conf"; }

SettingsText read_settings_text(const std::string& path) {
    // O_NONBLOCK so that a FIFO in place of the file cannot stall start-up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a part of the path is not a folder, so there can be no settings file
        // there either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return {std::nullopt, because("cannot be opened", errno)};
    }
    SettingsText out;
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the one read below. A folder
    // can be opened read-only and is turned away here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.problem = "not a regular file";
    } else if (static_cast<std::size_t>(st.st_size) > kMaxSettingsFileSize) {
        out.problem = "larger than 64 KiB";
    } else {
        // One byte over the limit, so a file that grew after fstat is noticed: exactly 65536 bytes
        // are accepted, and 65537 fill the buffer and are refused.
        std::string buf(kMaxSettingsFileSize + 1, '\0');
        std::size_t have = 0;
        while (have < buf.size()) {
            const ssize_t got = ::read(fd, &buf[have], buf.size() - have);
            // A signal interrupted the read before any byte arrived, so it is simply tried again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                out.problem = because("cannot be read", errno);
                break;
            }
            if (got == 0) {
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        if (out.problem.empty() && have > kMaxSettingsFileSize) {
            out.problem = "larger than 64 KiB";
        } else if (out.problem.empty()) {
            // Drops the unused zero bytes, which apply_text would otherwise take as part of the
            // text.
            buf.resize(have);
            out.text = std::move(buf);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace vm
