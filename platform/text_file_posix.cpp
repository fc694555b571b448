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
    // The umask() call can only report the mask by replacing it, which other threads creating
    // files at that moment would feel; /proc shows it without a change.
    std::ifstream status("/proc/self/status");
    std::string line;
    // For a line "Umask:" followed by a tab and 0022, strtoul skips the tab and reads octal 022,
    // so the result is 0666 & ~022 = 0644.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    // Reached when the status file cannot be opened or has no such line.
    return 0644;
}

// Repeats write() until all bytes are taken, since one call may accept only a part. On false,
// errno holds the reason, which the callers read; empty input succeeds without a call.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so a stale value would otherwise pass for the reason.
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

// Writes the whole content to a temporary file, syncs it and renames it over the target, so a
// reader finds either the old content or the new. `error` may be null and is written only on
// failure.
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
        // Keeps the permission, set-id and sticky bits of the old file and drops the file type
        // bits.
        mode = existing.st_mode & 07777;
        // rename() would replace a symbolic link itself, so the link is resolved first. realpath
        // allocates its result here, hence the free.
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
    // mkostemp fills in the X's inside `pattern`, which from here on is the real name that rename
    // and unlink need. With the name cut to 200 bytes the whole is at most 1 + 200 + 7 = 208,
    // under the usual limit of 255.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return failed(errno);
    int err = 0;
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly. The sync
    // comes before the rename so that the target name does not come to stand for data still
    // unwritten.
    if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) err = errno != 0 ? errno : EIO;
    // close can report a late write error; an earlier error is kept because it is the cause.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(pattern.c_str(), target.c_str()) != 0) err = errno;
    if (err == 0) return true;
    ::unlink(pattern.c_str());
    // A full quota is a full disk to the user.
    return failed(err == EDQUOT ? ENOSPC : err);
}

// Returns true only once the bytes have been synced. With create_new the path must not exist yet
// (EEXIST otherwise); without it the file must already be there. After a failure part of the bytes
// may already stand at the end of the file.
bool append_durably(const std::string& path, const std::string& bytes, bool create_new, int* error) {
    auto failed = [error](int err) {
        if (error != nullptr) *error = err == EDQUOT ? ENOSPC : err;
        return false;
    };
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (create_new ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, new_file_mode());
    if (fd < 0) return failed(errno);
    struct stat st {};
    int err = 0;
    // The type is checked on the open descriptor, so the answer is about the very file that gets
    // written.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (!write_all(fd, bytes) || ::fsync(fd) != 0)
        err = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return failed(err);
    if (create_new) {
        // The new file's name lives in its folder: sync that too.
        const std::size_t slash = path.rfind('/');
        // "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return failed(errno);
        // EINVAL means the file system cannot sync a folder, which is not counted as a failure.
        if (::fsync(dir) != 0 && errno != EINVAL) err = errno;
        ::close(dir);
        if (err != 0) return failed(err);
    }
    return true;
}

// Sets the length of an existing regular file and syncs it; a missing file is not created. A size
// beyond the current end extends the file with zero bytes, as ftruncate does.
bool cut_file_durably(const std::string& path, unsigned long long size, int* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    int err = 0;
    if (fd < 0)
        err = errno;
    else {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode))
            err = EINVAL;
        else if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0)
            err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
    }
    if (err == 0) return true;
    if (error != nullptr) *error = err;
    return false;
}

}  // namespace vm
