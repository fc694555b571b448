#pragma once
// Fixtures for the platform tests: a temporary configuration home, and the
// device end of a pseudo-terminal on which a test plays the sensor.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "protocol/bytes.h"

namespace vm::testing {

// Saves an environment variable and puts it back when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            old_ = v;
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh directory used as XDG_CONFIG_HOME for one test.
class TempConfigHome {
public:
    TempConfigHome() : guard_("XDG_CONFIG_HOME") {
        std::string templ = (std::filesystem::temp_directory_path() / "vm-config-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        root_ = templ;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~TempConfigHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    const std::string& root() const { return root_; }
    std::string program_dir() const { return root_ + "/velmora-monitor"; }
    std::string ports_dir() const { return program_dir() + "/ports"; }

    void make_ports_dir() const { std::filesystem::create_directories(ports_dir()); }

    // The ports entry `com` as a symlink to target (made whether target exists or not).
    void map_port(const std::string& com, const std::string& target) const {
        make_ports_dir();
        std::filesystem::create_symlink(target, ports_dir() + "/" + com);
    }

    std::string write_file(const std::string& relative, const std::string& text) const {
        const std::string path = root_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    EnvGuard guard_;
    std::string root_;
};

// The master side of a pseudo-terminal: what the test writes here arrives at
// the port, and what the port writes is read here.
class PtyDevice {
public:
    PtyDevice() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0) {
            ADD_FAILURE() << "cannot create a pseudo-terminal";
            return;
        }
        slave_path_ = name;
    }
    ~PtyDevice() { hang_up(); }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    void write(const Bytes& b) const {
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(master_, b.data() + done, b.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ASSERT_GT(n, 0) << "writing to the pseudo-terminal failed";
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads exactly n bytes; gives up (and fails the test) if they have not
    // come after a generous wait, so a fault cannot hang the test.
    Bytes read_exactly(std::size_t n) const {
        Bytes out;
        while (out.size() < n) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) {
                ADD_FAILURE() << "only " << out.size() << " of " << n << " bytes arrived";
                break;
            }
            std::uint8_t buf[4096];
            const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) {
                ADD_FAILURE() << "reading the pseudo-terminal failed";
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // The line settings of the port end, as the device side sees them.
    termios line() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(master_, &t), 0);
        return t;
    }

    // Closes the device side, as if the adapter had been pulled out.
    void hang_up() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    std::string slave_path_;
};

}  // namespace vm::testing
