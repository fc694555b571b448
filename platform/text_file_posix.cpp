// Text files on Linux: names in the system encoding, replaced by rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/text_file.h"

namespace vm {
namespace {

// Permission bits for a new file, as an ordinary create would give them.
mode_t new_file_mode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const char* text_line_break() { return "\n"; }

std::tm local_time(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::tm local_today() { return local_time(std::time(nullptr)); }

bool write_file_replacing(const std::string& path, const std::string& bytes, int* error) {
    auto failed = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    if (path.empty() || path.back() == '/') return failed(EISDIR);
    std::string target = path;
    mode_t mode = new_file_mode();
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        // Only a regular file is replaced; through a link, the file it names.
        if (!S_ISREG(existing.st_mode)) return failed(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
        mode = existing.st_mode & 07777;
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The new file sits in the same folder, so the rename never crosses file systems.
    std::string pattern = folder + "." + name.substr(0, 200) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return failed(errno);
    int err = 0;
    if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) err = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(pattern.c_str(), target.c_str()) != 0) err = errno;
    if (err == 0) return true;
    ::unlink(pattern.c_str());
    // A full quota is a full disk to the user.
    return failed(err == EDQUOT ? ENOSPC : err);
}

}  // namespace vm
