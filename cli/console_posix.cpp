/*
 * Terminal access through termios and POSIX signals. Reading a hidden line saves the terminal's
 * settings in a file-wide copy, points SIGINT and SIGTERM at a handler that can restore them, then
 * turns echo off for the prompt and the read. The settings go back before the previous handlers
 * do, so an interrupt in between still meets the restoring one.
 */
#include "cli/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace vm::cli {

namespace {

// The terminal's settings while its echo is off, for the signal handler
// that puts them back before the signal ends the program.
struct termios g_saved;
volatile std::sig_atomic_t g_echo_off = 0;

// Going back to the default action and raising again lets the signal itself end the process, so a
// parent sees death by SIGINT, which a shell reports as 130.
extern "C" void restore_echo_and_end(int signal) {
    if (g_echo_off) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void write_err(const std::string& text) {
    std::fflush(stderr);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// A terminal here takes the bytes as they are.
void use_utf8_console() {}

void use_binary_standard_streams() {}

bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool errors_are_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> read_hidden_line(const std::string& prompt) {
    struct termios before;
    if (::tcgetattr(STDIN_FILENO, &before) != 0) return std::nullopt;
    struct sigaction put_back{}, old_int{}, old_term{};
    put_back.sa_handler = restore_echo_and_end;
    sigemptyset(&put_back.sa_mask);
    g_saved = before;
    ::sigaction(SIGINT, &put_back, &old_int);
    ::sigaction(SIGTERM, &put_back, &old_term);
    struct termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    // Set first, so a signal arriving just after the echo goes off already finds the flag and
    // restores the terminal.
    g_echo_off = 1;
    const bool hidden = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;

    std::optional<std::string> line;
    if (hidden) {
        write_err(prompt);
        std::string text;
        for (;;) {
            char c = 0;
            // One byte per read takes nothing beyond the newline; "ab\r\n" comes out as "ab".
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // end of input: no line
            if (c == '\n') {
                line = text;
                break;
            }
            text += c;
        }
        if (line && !line->empty() && line->back() == '\r') line->pop_back();
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    g_echo_off = 0;
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    return line;
}

}  // namespace vm::cli
