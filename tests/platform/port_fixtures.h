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
#include "support/config_home.h"

namespace vm::testing {

using vm::test::EnvGuard;
using vm::test::TempConfigHome;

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
