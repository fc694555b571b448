// velmora-cli restore against the simulated ROM bootloader on a
// pseudo-terminal: the image written and the sensor searched for after it,
// every refusal made before the first byte, the password from a file or
// from the terminal without echo, a record the bootloader refuses, and an
// interrupt between records.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "support/bootloader_log.h"
#include "support/cli_run.h"
#include "support/config_home.h"
#include "support/firmware_fixture.h"
#include "test_paths.h"

namespace vm::cli {
namespace {

using test::concat;
using test::firmware_records;
using test::heard_after_sync;
using test::heard_bytes;
using test::image_memory;

// The tests type or store this password where no other is set; one case shows it refused once the
// settings hold a different one.
constexpr const char* kPassword = "47193528";

// Reads in binary, so line ends reach the caller unchanged. A file that cannot be opened gives an
// empty string rather than an error, which the callers' searches in the text then turn into a
// failed expectation.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard input taken from /dev/null while it lives, so no case asks the
// terminal of whoever runs the tests.
class NoTerminalInput {
public:
    // The duplicate has to be taken before descriptor 0 is replaced, since it is the only way back
    // to the original input. Reading from /dev/null gives end of file at once, so nothing can
    // block on a prompt.
    NoTerminalInput() : saved_(::dup(STDIN_FILENO)) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    // Puts the original input back on descriptor 0 and only then drops the duplicate, so a guard
    // declared inside a loop leaves each pass with the input it began with.
    ~NoTerminalInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    // Owned by this object: the duplicate of the original standard input, closed in the
    // destructor.
    int saved_;
};

// Prepares the files that each case needs but starts no simulator. A test calls start_sim()
// itself, because the faults to inject differ and some tests need a new simulator for every pass
// of a loop.
class CliRestore : public ::testing::Test {
protected:
    void SetUp() override {
        home.make_ports_dir();
        // The space in the file name is deliberate test input: the path must pass through the
        // arguments and the printed messages in one piece.
        hex = home.write_file("images/sensor firmware.hex", join_lines(image_lines(sample_image())));
        password_file = home.write_file("secret/restore-password", std::string(kPassword) + "\n");
    }

    // Replaces any simulator of an earlier pass with a new one in bootloader mode on COM3, so the
    // log, memory and erase count start afresh. Faults are injected once it has started, and a
    // fault text it does not accept fails the test with the simulator's own message.
    void start_sim(const std::vector<std::string>& faults = {}) {
        sim::Options o;
        o.kind = sim::Kind::Bootloader;
        o.port_name = "COM3";
        sim = std::make_unique<sim::Simulator>(o);
        ASSERT_EQ(sim->start(), "");
        for (const std::string& f : faults) {
            std::string error;
            ASSERT_TRUE(sim->inject(f, &error)) << error;
        }
    }

    // The built executable, for the two tests that need a separate process: one to send a signal
    // to, one to give a terminal of its own.
    std::string program() const { return std::string(VM_BINARY_DIR) + "/velmora-cli"; }

    // Declared first and so destroyed last: the simulator below goes away while the temporary home
    // still exists.
    test::TempConfigHome home;
    std::string hex, password_file;
    std::unique_ptr<sim::Simulator> sim;
};

TEST_F(CliRestore, AValidFileIsNamedWithItsChecksumThenWrittenAndTheSensorFoundAgain) {
    // Without --port the first port that opens is taken, as the Service tab's list chooses.
    for (const bool with_port : {true, false}) {
        SCOPED_TRACE(with_port ? "--port COM3" : "no --port");
        start_sim();
        NoTerminalInput no_terminal;
        std::vector<std::string> args = {"restore", "--firmware", hex, "--password-file=" + password_file};
        // The port option goes in front of the command word, as a global option. Without it, the
        // run has to find COM3 by itself.
        if (with_port) args.insert(args.begin(), {"--port", "COM3"});
        const Outcome o = run(args);

        EXPECT_EQ(o.code, kDone) << o.err;
        const std::vector<Bytes>& records = firmware_records();
        // Only the beginning is compared, because more traffic follows the image when the program
        // looks for the restored sensor.
        EXPECT_TRUE(test::starts_with(heard_after_sync(*sim), 0, concat(records, records.size())))
            << "the file's image goes out record by record as the window frames it";
        EXPECT_EQ(sim->memory(), image_memory());
        EXPECT_EQ(sim->erase_count(), 1);
        EXPECT_TRUE(sim->go_received());

        const std::string file_text = join_lines(image_lines(sample_image()));
        const std::string named = firmware_file_lines(hex, file_text.size(), sample_image());
        // rfind with position 0 can match only at the start, so this checks that the file's
        // description and the port open the output, with nothing printed before them.
        EXPECT_EQ(o.out.rfind(named + "\nПорт: COM3\n", 0), 0u) << o.out;
        EXPECT_NE(o.out.find("Контрольная сумма (CRC-32): " + firmware_checksum(sample_image())), std::string::npos);
        EXPECT_NE(o.out.find("141 of 141 records acknowledged"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("The restored sensor answered on COM3"), std::string::npos) << o.out << o.err;

        // Not a terminal: one line per whole percent, rising to 100.
        std::istringstream lines(o.err);
        std::string line;
        // Starting at -1 lets a first line of 0% pass the strictly rising check below.
        int last = -1, count = 0;
        while (std::getline(lines, line)) {
            // Other messages on standard error are skipped. An empty line fails the prefix test
            // first, so back() is never called on it.
            if (line.rfind("restore: ", 0) != 0 || line.back() != '%') continue;
            // The prefix "restore: " is 9 characters long: "restore: 42%" leaves "42%", and stoi
            // stops at the percent sign and gives 42.
            const int percent = std::stoi(line.substr(9));
            EXPECT_GT(percent, last) << line;
            last = percent;
            ++count;
        }
        EXPECT_EQ(last, 100);
        // 0 to 100 would make 101 lines; the lower bound allows for a few percents being skipped
        // while still ruling out sparse progress.
        EXPECT_GE(count, 90) << o.err;
        sim->stop();
    }
}

TEST_F(CliRestore, WhatCannotBeWrittenIsRefusedWithTwoBeforeTheFirstByte) {
    start_sim();
    std::string broken = join_lines(image_lines(sample_image()));
    broken[broken.find('\n', broken.find('\n') + 1) - 1] ^= 0x01;  // line 2's checksum digit
    const std::string broken_file = home.write_file("images/broken.hex", broken);
    std::vector<std::string> short_lines = image_lines(sample_image());
    // The range leaves out the final element: of ten lines, the eighth and ninth go and the tenth
    // stays. The file is therefore still properly ended, and only the missing memory can be the
    // reason for refusing it.
    short_lines.erase(short_lines.end() - 3, short_lines.end() - 1);  // the last program bytes, the end record kept
    const std::string short_file = home.write_file("images/short.hex", join_lines(short_lines));
    const std::string placeholder =
        home.write_file("images/sensor.hex", read_all(VM_SOURCE_DIR "/tests/data/firmware-placeholder.hex"));
    // One character over the limit, the smallest size that must be refused.
    const std::string huge = home.write_file("images/huge.hex", std::string(kFirmwareFileLimit + 1, ':'));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string says;  // part of the message on standard error
    };
    // Each case has one thing wrong and the rest valid, so the expected text can come only from
    // the intended check. In the case without a value, --firmware stands last so that no other
    // argument can be taken for its file.
    const Case cases[] = {
        {"no --firmware in a build without an image", {"restore", "--password-file", password_file}, "--firmware FILE.hex"},
        {"the placeholder image", {"restore", "--firmware", placeholder, "--password-file", password_file}, placeholder + ":"},
        {"a line with a wrong checksum", {"restore", "--firmware", broken_file, "--password-file", password_file}, broken_file + ":2: "},
        {"program memory left out", {"restore", "--firmware", short_file, "--password-file", password_file}, short_file},
        {"no such file", {"restore", "--firmware", home.root() + "/none.hex", "--password-file", password_file}, "no such file"},
        {"a folder", {"restore", "--firmware", home.root(), "--password-file", password_file}, "not a regular file"},
        {"larger than an image can be", {"restore", "--firmware", huge, "--password-file", password_file}, "too large"},
        {"no password and no terminal", {"restore", "--firmware", hex}, "--password-file"},
        {"a password file that is not there", {"restore", "--firmware", hex, "--password-file", home.root() + "/none"}, "no such file"},
        {"an unknown option", {"restore", "--firmware", hex, "--password-file", password_file, "--fast"}, "'--fast'"},
        {"--firmware without its file", {"restore", "--password-file", password_file, "--firmware"}, "needs a value"},
        {"--firmware twice", {"restore", "--firmware", hex, "--firmware", hex, "--password-file", password_file}, "twice"},
    };
    // The case without a password file depends on this: with a terminal on standard input the
    // program could ask for the password instead of refusing.
    NoTerminalInput no_terminal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--port", "COM3"});
        const Outcome o = run(args);
        EXPECT_EQ(o.code, kUsage) << o.err;
        EXPECT_EQ(o.out, "") << "nothing named before the image is known good";
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // One simulator serves the whole table, so its record must still be empty after every
        // case; a byte sent by an earlier case would show here too.
        EXPECT_EQ(heard_bytes(*sim), Bytes{}) << "not one byte on the port";
        EXPECT_TRUE(sim->log().empty());
    }
    // The placeholder is named as the image reader refuses it, whatever the file is called.
    const Outcome o = run({"--port", "COM3", "restore", "--firmware", placeholder, "--password-file", password_file});
    // The expected text is taken from the image reader itself, run on the same content, so the
    // command must pass on the reader's reason and a change of wording needs no change here.
    EXPECT_NE(o.err.find(read_firmware_hex(read_all(placeholder)).error.message), std::string::npos) << o.err;
}

// The port is settled before the restore begins: one that is not there or
// cannot be opened fails at once with its state, and of several ports none
// is guessed. No word of a restore that never began.
TEST_F(CliRestore, APortThatCannotServeFailsAtOnceAndOfSeveralNoneIsGuessed) {
    struct Case {
        const char* what;
        std::vector<std::string> global;  // before the command
        bool hold = false;                 // another program holds COM3
        bool second_port = false;          // COM4 exists as well
        int code;
        std::string err;  // the start of standard error
    };
    // Each text is compared as a prefix. The two cases of a held port stop before the holder is
    // named, since that part depends on the process running the tests.
    const Case cases[] = {
        {"a port that does not exist", {"--port", "COM9"}, false, false, kNoSensor,
         "velmora-cli: COM9 does not exist: the port map leads it to no device (no entry); 'velmora-cli ports' "
         "lists the ports there are"},
        {"a port another program holds", {"--port", "COM3"}, true, false, kNoSensor, "velmora-cli: COM3 is held by "},
        {"the only port, held", {}, true, false, kNoSensor, "velmora-cli: COM3 is held by "},
        {"two ports and no --port", {}, false, true, kUsage,
         "velmora-cli: restore: 2 ports exist (COM3, COM4); give --port COMn for the sensor's; nothing was sent\n"},
    };
    NoTerminalInput no_terminal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_sim();
        // Lives for one pass only, so COM4 belongs to the case that asks for it and the others see
        // a single port.
        std::unique_ptr<sim::Simulator> other;
        if (c.second_port) {
            sim::Options o;
            o.kind = sim::Kind::Digital;
            o.port_name = "COM4";
            other = std::make_unique<sim::Simulator>(o);
            ASSERT_EQ(other->start(), "");
        }
        // Plays the other program: opened before the run and kept open until the pass ends, so
        // COM3 is taken for as long as the command is trying it.
        SerialPort holder;
        if (c.hold) {
            holder.set_name("COM3");
            ASSERT_TRUE(holder.open().ok());
        }
        std::vector<std::string> args = c.global;
        for (const std::string& a : {std::string("restore"), std::string("--firmware"), hex,
                                     std::string("--password-file"), password_file})
            args.push_back(a);
        const Outcome o = run(args);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
        EXPECT_EQ(o.err.find("new restore"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("waiting"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(sim->log().empty());
        // Refusing to guess also means leaving the second sensor alone, so its log is checked as
        // well as that of COM3.
        if (other) {
            EXPECT_EQ(other->log_size(), 0u);
        }
        sim->stop();
    }
}

TEST_F(CliRestore, ThePasswordComesFromTheFirstLineOfItsFileAndAWrongOneEndsInFourUnsent) {
    Settings settings;
    // The space and brackets inside the password show that it is compared as written, without
    // splitting or trimming.
    settings.restore_password = RestorePassword("s3 cr[et]");
    struct Case {
        const char* what;
        std::string file_text;
        int code;
    };
    // Only the line end is removed, "\r\n" included; later lines are ignored, while a space before
    // the line end still counts and makes the password wrong. An empty file is an empty password
    // and ends in kRefused, unlike a missing file, which is a usage error.
    const Case cases[] = {
        {"the settings' password, more lines after it", "s3 cr[et]\r\nnot this one\n", kDone},
        {"no line end", "s3 cr[et]", kDone},
        {"the default password, not the one set", std::string(kPassword) + "\n", kRefused},
        {"a space after", "s3 cr[et] \n", kRefused},
        {"an empty file", "", kRefused},
    };
    NoTerminalInput no_terminal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_sim();
        const std::string file = home.write_file("secret/password", c.file_text);
        const Outcome o = run({"--port", "COM3", "restore", "--firmware", hex, "--password-file", file}, settings);
        EXPECT_EQ(o.code, c.code) << o.err;
        if (c.code == kRefused) {
            EXPECT_NE(o.err.find("the firmware-restore password is wrong"), std::string::npos) << o.err;
            EXPECT_TRUE(sim->log().empty()) << "nothing sent after a wrong password";
            EXPECT_EQ(o.out, "");
        } else {
            EXPECT_TRUE(sim->go_received());
        }
        sim->stop();
    }
}

// A password given through a pipe, as a script's <(pass show ...) gives it.
TEST_F(CliRestore, APasswordFileMayBeAPipe) {
    start_sim();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string typed = std::string(kPassword) + "\n";
    // The line is short enough for the pipe's buffer, so writing before anyone reads does not
    // block. The write end is closed before the run so that the reader meets the end of the data
    // instead of waiting for more.
    ASSERT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(fds[1]);
    NoTerminalInput no_terminal;
    // The path names the pipe's read end. What is read from a pipe is gone, so the program has to
    // get the password in a single pass over it.
    const Outcome o = run({"--port", "COM3", "restore", "--firmware", hex, "--password-file",
                           "/dev/fd/" + std::to_string(fds[0])});
    ::close(fds[0]);
    EXPECT_EQ(o.code, kDone) << o.err;
    EXPECT_TRUE(sim->go_received());
}

TEST_F(CliRestore, ARecordTheBootloaderRefusesEndsTheTransferInFour) {
    start_sim({"refuse_record=7"});
    NoTerminalInput no_terminal;
    const Outcome o = run({"--port", "COM3", "restore", "--firmware", hex, "--password-file", password_file});
    EXPECT_EQ(o.code, kRefused) << o.err;
    EXPECT_NE(o.err.find("refused record 7 of 141; the sensor needs a new restore"), std::string::npos) << o.err;
    // The poll and the search of the reconnection follow, but no record after the refused one.
    const Bytes heard = heard_after_sync(*sim);
    // The message counts from 1 and the vector from 0: the first seven records, the refused one
    // included, are at indexes 0 to 6. Index 7 is the eighth, which must not come next.
    const Bytes seven = concat(firmware_records(), 7);
    EXPECT_TRUE(test::starts_with(heard, 0, seven));
    EXPECT_FALSE(test::starts_with(heard, seven.size(), firmware_records()[7]));
    EXPECT_FALSE(sim->go_received());
}

// The program itself, interrupted while it writes: it stops between two
// records, says the sensor needs a new restore, exits 1 and frees the port.
TEST_F(CliRestore, AnInterruptStopsBetweenRecordsAndSaysANewRestoreIsNeeded) {
    // Both signals must lead to the same orderly stop and differ only in the exit code.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The delay slows the simulator's side, so the transfer is still under way when the signal
        // arrives.
        start_sim({"delay=20"});
        const std::string err_file = home.root() + "/err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            // Standard error goes to a file, which the parent reads after the child has ended, so
            // no pipe has to be emptied meanwhile. If execl fails, _exit leaves the child without
            // running the test program's own exit handlers.
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execl(program().c_str(), program().c_str(), "--port", "COM3", "restore", "--firmware", hex.c_str(),
                    "--password-file", password_file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A few program blocks in, well before the last record.
        ASSERT_TRUE(sim->wait_until([&] { return sim->received("WriteMemory data").size() >= 8; }));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The program has to catch the signal and exit by itself; being killed by it would fail
        // here, before the exit code is looked at.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), signal == SIGINT ? kInterrupted : kTerminated);
        const std::string err = read_all(err_file);
        EXPECT_NE(err.find("the sensor needs a new restore"), std::string::npos) << err;

        EXPECT_FALSE(sim->go_received());
        // What was heard is a whole number of records: the stop came between two.
        const Bytes heard = heard_after_sync(*sim);
        const std::vector<Bytes>& records = firmware_records();
        // Counts how many whole records fit in the bytes heard. With records of 10, 20 and 20
        // bytes and 35 bytes heard, the sums 10 and 30 fit and 50 does not, so k is 2, and the 5
        // bytes left over make the comparison below fail.
        std::size_t k = 0;
        while (k < records.size() && concat(records, k + 1).size() <= heard.size()) ++k;
        EXPECT_LT(k, records.size());
        EXPECT_GT(k, 5u);
        // Equality, not a prefix: unlike after a refused record, nothing at all may follow the
        // last whole record, not even a search for the sensor.
        EXPECT_EQ(heard, concat(records, k)) << "stopped after record " << k;
        // The number told to the user must agree with what the bootloader heard.
        EXPECT_NE(err.find("after " + std::to_string(k) + " of 141 records"), std::string::npos) << err;
        sim->stop();
    }
}

// On a terminal the password is typed without echo, and the progress is a bar.
TEST_F(CliRestore, OnATerminalThePasswordIsAskedWithoutEchoAndTheProgressIsABar) {
    start_sim();
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, and the parent
    // holds the master side. No password file is given, so the program has to ask.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program().c_str(), program().c_str(), "--port", "COM3", "restore", "--firmware", hex.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Everything the terminal shows, until the program ends.
    std::string shown;
    // Waits up to ms for output and appends it to shown. False means silence for that long, end of
    // file or a read error; on Linux, reading the master fails once the child's side is closed,
    // which is how the last loop learns that the program has ended.
    auto read_some = [&](int ms) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        shown.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    // Until the prompt appears, a false from read_some only means a quiet 100 ms, so it is ignored
    // and this deadline ends the wait.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.find("Пароль: ") == std::string::npos && std::chrono::steady_clock::now() < limit) read_some(100);
    ASSERT_NE(shown.find("Пароль: "), std::string::npos) << shown;
    const std::string typed = std::string(kPassword) + "\n";
    // Typed only after the prompt has been seen: characters sent earlier could be echoed by the
    // terminal while its echo is still on.
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The 30 seconds bound each silence, not the whole transfer. Reading on also keeps the
    // terminal's buffer from filling up and blocking the program's output.
    while (read_some(30000)) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDone) << shown;
    // Searches everything shown from start to end, so an echo at the prompt and a later message
    // quoting the password would both be caught.
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << "the password was echoed: " << shown;
    EXPECT_TRUE(sim->go_received());
    // The carriage return takes the cursor back to the start of the line, so each bar is drawn
    // over the one before; the full bar has to be among them.
    EXPECT_NE(shown.find("\r[########################################] 100.0%"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("restore: 100%"), std::string::npos) << "no percentage lines on a terminal";
}

}  // namespace
}  // namespace vm::cli
