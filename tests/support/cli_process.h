#pragma once
// velmora-cli run as a program of its own, as a script runs it: its
// standard output and error read as they come, signals sent to it, its exit
// status. The child inherits the environment (the test's configuration home).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include "test_paths.h"

namespace vm::test {

class CliProcess {
public:
    explicit CliProcess(std::vector<std::string> args) {
        const std::string program = std::string(VM_BINARY_DIR) + "/velmora-cli";
        args.insert(args.begin(), program);
        int out[2];
        int err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // Nothing else of the test goes along: a simulator's line stays the simulator's.
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~CliProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Waits until standard output holds n whole lines; true when it does.
    bool wait_for_lines(std::size_t n, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        return wait_until([&] { return lines().size() >= n; }, patience);
    }
    // Waits until standard error holds `text`; true when it does.
    bool wait_for_err(const std::string& text, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        return wait_until([&] { return err_text_.find(text) != std::string::npos; }, patience);
    }

    void signal(int sig) { ::kill(pid_, sig); }

    // Waits for the program to end: its exit code, or nothing when it did
    // not end within `patience` or ended by a signal.
    std::optional<int> wait_for_exit(std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        wait_until([&] { return reap(); }, patience);
        read_all();
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

    // The whole lines written to standard output so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::size_t from = 0;
        for (std::size_t at; (at = out_text_.find('\n', from)) != std::string::npos; from = at + 1)
            all.push_back(out_text_.substr(from, at - from));
        return all;
    }
    const std::string& out() const { return out_text_; }
    const std::string& err() const { return err_text_; }

private:
    template <class Done>
    bool wait_until(Done done, std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            read_all();
            if (done()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            // Short rounds: the child's end shows in waitpid, not on the pipes.
            ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }
    void read_all() {
        for (auto [fd, text] : {std::pair<int, std::string*>{out_, &out_text_}, {err_, &err_text_}}) {
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
                char buf[4096];
                const ssize_t got = ::read(fd, buf, sizeof buf);
                if (got <= 0) break;
                text->append(buf, static_cast<std::size_t>(got));
            }
        }
    }
    bool reap() {
        if (status_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_.has_value();
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
    std::optional<int> status_;
};

}  // namespace vm::test
