// velmora-sensor-sim as a user runs it: it announces its line, answers as
// COMn, keeps the password out of its trace and tidies up on SIGTERM.

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "sim_support.h"
#include "test_paths.h"

namespace vm::sim::test {
namespace {

// Runs the built simulator as a child process and judges it from outside, by its output, exit
// status, port entry and answers on the line. SimRun forks the program; output_until and next_line
// read into the same growing text, while standard error is collected only by finish, which drains
// both pipes and then reaps the child. Tests that talk on a line wait for "ready" first. The child
// inherits the environment, so both sides look for entries below the same XDG_CONFIG_HOME, which
// must be set.
const std::string kProgram = std::string(VM_BINARY_DIR) + "/velmora-sensor-sim";

// The program running with its standard output and error on pipes.
class SimRun {
public:
    // Takes the arguments by value because the program's path is put in front as argv[0]. If the
    // program cannot be executed, the child leaves with 127, which finish then returns as the exit
    // status.
    explicit SimRun(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        // In each pair, index 0 is the reading end and 1 the writing end. The parent closes its
        // copies of the child's writing ends below; otherwise read would not see the end of output
        // when the program ends, and finish would sit out its full patience.
        int in[2];
        int out[2];
        int err[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        // fork returns 0 in the child, so the whole branch below runs there and ends in execv or
        // _exit, without coming back into the test.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::close(in[1]);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // execv wants an array of pointers closed by a null. The pointers lead into the
            // strings of args, which must not change after this.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(kProgram.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // As long as in_ stays open, the program does not see the end of its standard input.
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    // A test that leaves early through an ASSERT still gets its child killed and reaped here. Once
    // reaped, the process number may belong to another process, so it is not signalled again. The
    // test for pid_ > 0 matters after a failed fork, because kill with -1 addresses every process
    // the user may signal.
    ~SimRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // input("") has already closed it when in_ is -1.
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        ::close(err_);
    }
    // A copy would close the same descriptors and reap the same child a second time.
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;

    // Standard output up to and including the first line that starts with `prefix`.
    std::string output_until(const std::string& prefix, std::chrono::milliseconds patience = 20s) {
        // The deadline is set once, so output that trickles in cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            // A line starts either at the very beginning of the text or right after a newline, and
            // the two cases are looked for separately.
            const auto at = out_text_.find("\n" + prefix);
            if (out_text_.rfind(prefix, 0) == 0 || at != std::string::npos) {
                // The search starts behind the newline in front of the match, or it would find
                // that one and take a half-received line for a whole one. With "slave x\nrea", at
                // is 7 and the search from 8 finds nothing, so reading goes on.
                const auto end = out_text_.find('\n', at == std::string::npos ? 0 : at + 1);
                if (end != std::string::npos) return out_text_;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // On timeout or end of output the text so far is returned as well, so callers must
            // look for the prefix themselves.
            if (left.count() <= 0 || !read_some(out_, out_text_, left)) return out_text_;
        }
    }

    // Waits for the next line of standard output, after those already
    // taken, that starts with `prefix`; true when it came.
    bool next_line(const std::string& prefix, std::chrono::milliseconds patience = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            // Only whole lines are taken; a part without its newline stays until more has been
            // read.
            for (auto end = out_text_.find('\n', taken_); end != std::string::npos; end = out_text_.find('\n', taken_)) {
                const bool match = out_text_.compare(taken_, prefix.size(), prefix) == 0;
                // Lines that do not match are passed over for good as well. This is what lets two
                // equal answers in a row, such as "control: ok", count as two.
                taken_ = end + 1;
                if (match) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(out_, out_text_, left)) return false;
        }
    }

    // Writes to the program's standard input; closes it when text is empty.
    void input(const std::string& text) {
        if (text.empty()) {
            ::close(in_);
            // Marks the descriptor as closed, so that the destructor does not close a number that
            // may be in use again.
            in_ = -1;
            return;
        }
        EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Ends the program the hard way, as a crash would: nothing is tidied.
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        // The signal has been sent already, so this only drains the pipes and reaps the child.
        finish(false);
    }

    // Sends SIGTERM (unless the program has ended) and returns its exit status
    // with all it wrote.
    int finish(bool terminate = true) {
        // Pass false for a run that ends by itself: a SIGTERM could overtake its own exit and
        // replace the status the test wants to see.
        if (terminate) ::kill(pid_, SIGTERM);
        // Reads until the output ends or 20 s pass without any. It comes before waitpid because a
        // program blocked on a full pipe would never end.
        while (read_some(out_, out_text_, 20s)) {
        }
        while (read_some(err_, err_text_, 20s)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // Death by a signal gives 128 plus its number, as in a shell: 143 for SIGTERM. A program
        // that merely dies of the signal thus differs from one that handles it and exits with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Holds what has been read so far; it is complete only after finish.
    const std::string& out() const { return out_text_; }
    const std::string& err() const { return err_text_; }

private:
    // Appends one piece of at most 4096 bytes, so callers loop. Timeout, error and end of file all
    // give false and cannot be told apart.
    static bool read_some(int fd, std::string& text, std::chrono::milliseconds patience) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        text.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::size_t taken_ = 0;  // standard output up to here has been looked at by next_line
    bool reaped_ = false;
    // Only ever grows: taken_ is an index into it, so nothing may be removed from its front.
    std::string out_text_;
    std::string err_text_;
};

// Where the program is expected to put its entry when it is given no --ports-dir.
std::string entry_path(const std::string& com) {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora-monitor/ports/" + com;
}

TEST(SensorSimProgram, AnswersAsComNUntilTerminatedAndThenRemovesTheEntry) {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << "build the target velmora-sensor-sim first";
    // No --speed is given, yet the line below is opened at 19200, so this also checks the default.
    // The "*1" limits the fault to one reply.
    SimRun run({"--kind", "addressed", "--port", "COM11", "--address", "0x21", "--firmware", "150", "--level",
             "6500", "--fault", "wrong_header*1"});
    const std::string text = run.output_until("ready");
    ASSERT_NE(text.find("ready"), std::string::npos) << text;
    EXPECT_NE(text.find("slave /dev/pts/"), std::string::npos);
    EXPECT_NE(text.find("port COM11 " + entry_path("COM11")), std::string::npos);
    {
        Line line(19200, "COM11");
        const Bytes request = req({0x31, 0x21, 0xF0});
        // The same request goes out twice: the first reply uses up the fault, the second must be
        // sound.
        const Bytes first = line.ask(request, 24);
        const Bytes second = line.ask(request, 24);
        ASSERT_EQ(first.size(), 24u);
        ASSERT_EQ(second.size(), 24u);
        EXPECT_EQ(first[0], 0x00) << "the fault acted once";
        // The last two bytes are the level from the command line, low byte first: 0x64 + 0x19 *
        // 256 = 100 + 6400 = 6500.
        EXPECT_EQ(Bytes(second.begin(), second.begin() + 6), (Bytes{0x3E, 0x21, 0xF0, 21, 0x64, 0x19}));
        EXPECT_TRUE(crc8_matches_at(second, 23));
    }
    EXPECT_EQ(run.finish(), 0) << run.err();
    // symlink_status looks at the link itself. Plain exists follows it and would also say false
    // for a leftover link whose terminal is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry_path("COM11"))));
}

TEST(SensorSimProgram, TraceShowsFramesButNeverThePassword) {
    SimRun run({"--kind", "digital", "--port", "COM12", "--verbose"});
    ASSERT_NE(run.output_until("ready").find("ready"), std::string::npos);
    {
        Line line(19200, "COM12");
        EXPECT_EQ(line.ask(kPassword, 2), (Bytes{'O', 'K'}));
        EXPECT_EQ(line.ask({0x31, 0xFF, 0x06, 0x29}, 9).size(), 9u);
    }
    EXPECT_EQ(run.finish(), 0);
    // The unlocking frame is traced by name and length only, while the other request shows its
    // bytes.
    EXPECT_NE(run.out().find("in  Unlock @19200  (8 bytes)"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("in  ReadLevel @19200  31 FF 06 29"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("out Unlock  4F 4B"), std::string::npos) << run.out();
    // Checked both as text and as hex bytes, since the trace prints frames in hex.
    EXPECT_EQ(run.out().find("VLMR"), std::string::npos);
    EXPECT_EQ(run.out().find("56 4C 4D 52"), std::string::npos);
}

TEST(SensorSimProgram, RefusesBadOptionsWithoutStarting) {
    struct Case {
        std::vector<std::string> args;
        std::string says;  // part of the one error line
    };
    // Numbers sit just past their limits where there is one: 256 is one above a byte, 16777216 is
    // 2^24 and so one above what three bytes hold.
    const std::vector<Case> cases = {
        {{"--kind", "toaster"}, "--kind: \"toaster\" is no sensor kind"},
        {{"--speed", "12345"}, "speed 12345"},
        {{"--address", "0"}, "address 0"},
        {{"--address", "256"}, "--address: 256 is above 255"},
        {{"--cnt", "16777216"}, "--cnt: 16777216 is above"},
        {{"--level", "12a"}, "--level: \"12a\" is not a number"},
        {{"--fault", "nope"}, "nope"},
        {{"--fault", "delay"}, "delay"},
        {{"--port", "COM0"}, "--port: \"COM0\" is no port name"},
        {{"--block", "2:ABC"}, "--block"},
        {{"--block", "4:00"}, "--block"},
        {{"--password", "short"}, "password"},
        {{"--write-code", "4B7E"}, "write-access code"},
        {{"--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"--kind", "digital", "--frobnicate=1"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"--speed"}, "--speed needs a value"},
        {{"--kind", "digital", "COM3"}, "unexpected argument \"COM3\""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        SimRun run(c.args);
        // Status 2 stands for refused options; a control path that cannot be used gives 1 further
        // down.
        EXPECT_EQ(run.finish(false), 2);
        EXPECT_NE(run.err().find("velmora-sensor-sim: "), std::string::npos) << run.err();
        EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
        EXPECT_EQ(run.out().find("ready"), std::string::npos);
    }
}

// --help and --version are answered wherever they stand, even beside options
// that would be refused, and nothing is started.
TEST(SensorSimProgram, HelpAndVersionAnswerInAnyPosition) {
    const std::string version = std::string("velmora-sensor-sim ") + VM_PROJECT_VERSION + "\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--version"}, version},
        {{"--kind", "digital", "--port", "COM3", "--version"}, version},
        {{"--kind", "toaster", "--version"}, version},
        {{"--version", "--frobnicate"}, version},
        {{"--kind", "digital", "--help"}, "Usage: velmora-sensor-sim"},
        {{"--speed", "12345", "-h"}, "Usage: velmora-sensor-sim"},
        {{"--help", "stray"}, "Usage: velmora-sensor-sim"},
    };
    for (const auto& [args, says] : cases) {
        SCOPED_TRACE(args.front() + " ... " + args.back());
        SimRun run(args);
        EXPECT_EQ(run.finish(false), 0) << run.err();
        // rfind with position 0 looks only at the start, so nothing may be printed before the
        // answer.
        EXPECT_EQ(run.out().rfind(says, 0), 0u) << run.out();
        // Silence here shows that the bad options beside --help or --version were not complained
        // about.
        EXPECT_EQ(run.err(), "");
        EXPECT_EQ(run.out().find("slave /dev/"), std::string::npos) << "a sensor was started";
    }
}

TEST(SensorSimProgram, HelpNamesEveryOptionAndFault) {
    SimRun run({"--help"});
    EXPECT_EQ(run.finish(false), 0);
    for (const char* word : {"--kind", "--port", "--ports-dir", "--address", "--firmware", "--speed", "--level",
                             "--cnt", "--temperature", "--empty", "--full", "--flags", "--option", "--block",
                             "--write-code", "--password", "--fault", "--control", "--verbose", "--version"})
        EXPECT_NE(run.out().find(word), std::string::npos) << word;
    // The names come from the catalogue itself, so a fault added there without a help text fails
    // here.
    for (const auto& f : fault_catalogue()) EXPECT_NE(run.out().find(f.name), std::string::npos) << f.name;
    for (const char* command : {"fault FAULT", "clear [NAME]", "faults", "level N", "cnt N", "temperature N",
                                "block B"})
        EXPECT_NE(run.out().find(command), std::string::npos) << command;
}

// Faults switched on and off by commands while the sensor answers on its
// line, from a FIFO that writers open and close in turn, or from standard input.
TEST(SensorSimProgram, ControlCommandsSwitchFaultsWhileItRuns) {
    const std::string fifo = std::string(std::getenv("XDG_CONFIG_HOME")) + "/sim-control";
    for (const bool fromFifo : {true, false}) {
        SCOPED_TRACE(fromFifo ? "FIFO" : "standard input");
        SimRun run({"--kind", "digital", "--port", "COM13", "--control", fromFifo ? fifo : "-"});
        // The FIFO is made by the program, so it must be ready before a command opens the path,
        // which is done without O_CREAT.
        ASSERT_TRUE(run.next_line("ready")) << run.err();
        // Waits for the answer before returning, so the next request meets the sensor as already
        // changed. An ASSERT in here leaves only the lambda, not the test.
        auto command = [&](const std::string& line, const std::string& answer) {
            if (fromFifo) {
                // Each command from a writer of its own, as from `echo ... > FIFO`.
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                ::close(fd);
            } else {
                run.input(line);
            }
            EXPECT_TRUE(run.next_line("control: " + answer)) << run.out();
        };
        Line line(19200, "COM13");
        // Silence is proved by waiting out this timeout, so it is kept short.
        line.port.set_timeout(300ms);
        const Bytes readLevel{0x31, 0xFF, 0x06, 0x29};
        EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
        command("fault silence\n", "ok");
        EXPECT_TRUE(line.ask(readLevel, 9).empty());
        command("faults\n", "faults: silence");
        command("frobnicate\n", "error: unknown command");
        // Too long a line is refused, and the "clear" after it shows that reading finds its way
        // back to the next line.
        command(std::string(3000, 'x') + "\n", "error: line longer than");
        command("clear\n", "ok");
        EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
        command("block 3\n", "block 3 3E FF 23 03");
        if (!fromFifo) run.input("");  // the end of input leaves the sensor running
        EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
        EXPECT_EQ(run.finish(), 0) << run.err();
    }
    // Only the first round makes the FIFO; its finish must have removed it.
    EXPECT_FALSE(std::filesystem::exists(fifo)) << "the FIFO it made goes at the end";
}

TEST(SensorSimProgram, ControlPathThatIsNoFifoIsRefused) {
    const std::string file = std::string(std::getenv("XDG_CONFIG_HOME")) + "/plain-file";
    { std::ofstream(file) << "x"; }
    SimRun run({"--kind", "digital", "--control", file});
    EXPECT_EQ(run.finish(false), 1);
    EXPECT_NE(run.err().find("exists and is no FIFO"), std::string::npos) << run.err();
    // The refusal must leave a file that the program did not make in place.
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A simulator that was killed leaves its entry behind; started again on the
// same COM name it takes the name back, even when its new pseudo-terminal
// gets the number the old entry names.
TEST(SensorSimProgram, RestartAfterAKillReplacesTheStaleEntry) {
    std::string slaves[2];
    // The second round starts with the entry the first one left behind.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SimRun run({"--kind", "digital", "--port", "COM14"});
        const std::string text = run.output_until("ready");
        ASSERT_NE(text.find("ready"), std::string::npos) << run.err();
        const auto at = text.find("slave ");
        // Skips the 6 characters of "slave " and stops before the newline. For "slave /dev/pts/7"
        // at 0 the newline is at 16, so 16 - 0 - 6 = 10 characters are taken.
        slaves[round] = text.substr(at + 6, text.find('\n', at) - at - 6);
        EXPECT_EQ(std::filesystem::read_symlink(entry_path("COM14")), slaves[round]);
        {
            Line line(19200, "COM14");
            EXPECT_EQ(line.ask({0x31, 0xFF, 0x06, 0x29}, 9).size(), 9u);
        }
        run.kill_hard();
        EXPECT_TRUE(std::filesystem::is_symlink(entry_path("COM14"))) << "a killed simulator tidies nothing";
    }
    // The last kill leaves an entry too, which is removed here by hand.
    std::filesystem::remove(entry_path("COM14"));
}

}  // namespace
}  // namespace vm::sim::test
