// What every kind shares: the speed it hears at, how it cuts frames from the
// bytes, the port entry, the faults, the log and the options it refuses.

#include <filesystem>
#include <fstream>

#include "sim_support.h"

namespace vm::sim::test {
namespace {

namespace fs = std::filesystem;

// Runs simulators inside the test process, talks to them over their pseudo-terminals and compares
// the reply bytes, the port entries and the simulator's own log. The sensor works alongside the
// test, so a test that sends without reading a reply waits for the matching log record before it
// changes the speed, closes the line or looks at the log. Faults are injected into a running
// simulator, usually after a sound reply has been taken for comparison. The port entry tests
// change files and environment variables that outlive a simulator, so they clear or restore them.
const Bytes kReadVersion1 = req({0x31, 0x01, 0xFC});
// The nine bytes given here and the checksum added by req make the 10 that the tests ask for.
const Bytes kVersionReply1 = req({0x3E, 0x01, 0xFC, 0x00, 0x00, 0x00, 0x00, 200, 0x00});
const Bytes kReadStatus1 = req({0x31, 0x01, 0xF0});
// Its reply is 69 bytes long: 4 of header, 64 of content and the checksum at index 68.
const Bytes kReadBlock0 = req({0x31, 0xFF, 0x23, 0x00});

Options of_kind(Kind kind, int speed = 19200) {
    Options o;
    o.kind = kind;
    o.speed = speed;
    return o;
}

// The speed is the one the line had when the bytes came, not the one the sensor listens at.
bool dropped_at(const Frame& f, int speed) { return f.dir == Dir::In && f.dropped && f.line_speed == speed; }

TEST(LineSpeed, EachKindHearsOnlyItsOwnSpeed) {
    struct Case {
        Kind kind;
        int own;
        int other;
        Bytes request;
        std::size_t reply_length;
    };
    // The speed a sensor hears comes from its options: 19200 is right for one addressed sensor
    // here and wrong for the next.
    const Case cases[] = {
        {Kind::Addressed, 19200, 9600, kReadVersion1, 10},
        {Kind::Addressed, 38400, 19200, kReadVersion1, 10},
        {Kind::Digital, 19200, 115200, kReadBlock0, 69},
        {Kind::Digital, 57600, 19200, kReadBlock0, 69},
        {Kind::Analogue, 9600, 19200, kReadBlock0, 69},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " at " + std::to_string(c.own));
        auto sim = started(of_kind(c.kind, c.own));
        Line line(c.other);
        line.send(c.request);
        // Wait until the sensor has heard the noise before the line changes speed.
        ASSERT_TRUE(sim->wait_for_frame([&](const Frame& f) { return dropped_at(f, c.other); }));
        EXPECT_EQ(sim->log().front().bytes, c.request);
        // This follows the speed set by the program at the other end, even when the sensor cannot
        // hear it.
        EXPECT_EQ(sim->line_speed(), c.other);
        line.set_baud(c.own);
        EXPECT_EQ(line.ask(c.request, c.reply_length).size(), c.reply_length);
    }
}

TEST(Framing, FramesAreCutByTheProtocolWhateverTheWrites) {
    struct Case {
        const char* what;
        std::vector<Bytes> writes;
        Bytes replies;
    };
    // The second request in the first case is answered by a single byte, the sensor's address,
    // without a checksum. In the last two cases the bytes in front of the request must be thrown
    // away without swallowing its start.
    const Case cases[] = {
        {"two requests in one write", {cat(kReadVersion1, {0x31, 0xFF, 0xDC})}, cat(kVersionReply1, {0x01})},
        {"a request in three writes", {{0x31}, {0x01, 0xFC}, {kReadVersion1.back()}}, kVersionReply1},
        {"noise before a request", {cat({0x00, 0xFF, 0x10}, kReadVersion1)}, kVersionReply1},
        {"a bad checksum, then a request", {cat({0x31, 0x01, 0xFC, 0x00}, kReadVersion1)}, kVersionReply1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        // With a shorter time, a pause between two writes could drop the first pieces as an
        // incomplete frame.
        o.quiet_drop = std::chrono::minutes(1);  // the pieces may come as slowly as they like
        auto sim = started(o);
        Line line;
        for (const auto& w : c.writes) line.send(w);
        EXPECT_EQ(line.read(c.replies.size()), c.replies);
    }
}

TEST(Framing, HalfAFrameIsDroppedWhenTheLineGoesQuiet) {
    const std::pair<Kind, Bytes> cases[] = {
        {Kind::Addressed, kReadVersion1},
        {Kind::Digital, kReadBlock0},
    };
    for (const auto& [kind, request] : cases) {
        SCOPED_TRACE(kind_name(kind));
        Options o = of_kind(kind);
        o.quiet_drop = std::chrono::milliseconds(50);
        auto sim = started(o);
        Line line;
        // Everything but the last byte, so the frame cannot be completed.
        line.send(Bytes(request.begin(), request.end() - 1));
        ASSERT_TRUE(sim->wait_for_frame([](const Frame& f) { return f.dropped; }));
        EXPECT_EQ(sim->log().front().note, "incomplete frame, the line went quiet");
        // The full request must be answered at once: no byte of the dropped half may still be
        // waiting in front of it.
        const Bytes reply = line.ask(request, kind == Kind::Addressed ? 10 : 69);
        EXPECT_EQ(reply.size(), kind == Kind::Addressed ? 10u : 69u);
    }
}

TEST(Framing, BytesAtTheWrongSpeedSpoilTheFrameTheyInterrupt) {
    Options o;
    // Rules out the quiet time as the cause, so only the change of speed can spoil the frame.
    o.quiet_drop = std::chrono::minutes(1);
    auto sim = started(o);
    Line line;
    line.send({0x31, 0x01});
    // The first two bytes must have been taken in at the right speed before it changes; otherwise
    // all three could be heard at 9600 and nothing would be interrupted.
    ASSERT_TRUE(sim->wait_until([&] { return sim->waiting_bytes() == 2; }));
    line.set_baud(9600);
    line.send({0xFC});
    ASSERT_TRUE(sim->wait_for_frame([](const Frame& f) { return dropped_at(f, 9600); }));
    // The two good bytes go together with the bad one, as a single dropped frame.
    EXPECT_EQ(sim->log().front().bytes, (Bytes{0x31, 0x01, 0xFC}));
    line.set_baud(19200);
    EXPECT_EQ(line.ask(kReadVersion1, 10), kVersionReply1);
}

TEST(PortEntry, NamesTheSlaveWhileRunningAndGoesAtStop) {
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora-monitor/ports";
    // Starting with no directory shows that start makes the whole path.
    fs::remove_all(dir);
    Options o;
    o.port_name = "COM17";
    Simulator sim(o);
    // start returns the reason for a failure, and an empty text when it worked.
    ASSERT_EQ(sim.start(), "");
    EXPECT_EQ(sim.port_entry(), dir + "/COM17");
    EXPECT_EQ(fs::read_symlink(sim.port_entry()), fs::path(sim.slave_path()));
    // The lookup by COM name must arrive at the same entry the simulator made.
    EXPECT_EQ(resolve_port_name("COM17"), std::optional<std::string>(dir + "/COM17"));
    sim.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/COM17")));
    // A second stop has to be harmless, since the entry is already gone.
    sim.stop();
}

TEST(PortEntry, FallsBackToHomeWithoutXdgConfigHome) {
    // The environment belongs to the whole process. The results are therefore kept in locals and
    // checked only after both variables have been set again, so that a failed check cannot leave
    // them changed for later tests.
    const std::string xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string home_before = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (xdg + "/home").c_str(), 1);
    Options o;
    o.port_name = "COM18";
    Simulator sim(o);
    const std::string error = sim.start();
    const std::string entry = sim.port_entry();
    sim.stop();
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    ::setenv("HOME", home_before.c_str(), 1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(entry, xdg + "/home/.config/velmora-monitor/ports/COM18");
}

TEST(PortEntry, LeftoverEntryIsReplacedButALiveOneIsNotTaken) {
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/entries";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // An entry whose target does not exist counts as left over; /dev/null below exists, so that
    // entry counts as alive.
    fs::create_symlink("/nonexistent/pts/99", dir + "/COM20");
    fs::create_symlink("/dev/null", dir + "/COM21");
    Options o;
    o.ports_dir = dir;

    o.port_name = "COM20";
    Simulator stale(o);
    EXPECT_EQ(stale.start(), "");
    EXPECT_EQ(fs::read_symlink(dir + "/COM20"), fs::path(stale.slave_path()));

    o.port_name = "COM21";
    Simulator live(o);
    EXPECT_NE(live.start(), "");
    EXPECT_EQ(fs::read_symlink(dir + "/COM21"), fs::path("/dev/null"));
    // stop on a simulator that failed to start must not remove an entry it does not own.
    live.stop();
    EXPECT_EQ(fs::read_symlink(dir + "/COM21"), fs::path("/dev/null")) << "someone else's entry stays";

    // A killed simulator's claim names the device its entry points to; that
    // device may be open by another program by now, and the entry still goes.
    fs::create_symlink("/dev/null", dir + "/COM22");
    { std::ofstream(dir + "/.COM22.sim") << "/dev/null"; }
    // The entry points to /dev/null just as COM21 did, but here a claim file names the same
    // device. That makes it a dead simulator's entry, to be replaced although its target exists.
    o.port_name = "COM22";
    Simulator restarted(o);
    EXPECT_EQ(restarted.start(), "");
    EXPECT_EQ(fs::read_symlink(dir + "/COM22"), fs::path(restarted.slave_path()));

    // Now the claim belongs to a simulator that is still running, so the name is refused and the
    // entry stays as it was.
    Simulator second(o);
    EXPECT_NE(second.start().find("served by another simulator"), std::string::npos);
    EXPECT_EQ(fs::read_symlink(dir + "/COM22"), fs::path(restarted.slave_path())) << "the running one keeps it";
    restarted.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/COM22")));
    EXPECT_FALSE(fs::exists(dir + "/.COM22.sim")) << "a clean stop gives the name up";
}

TEST(PortEntry, OnlyComOneToTwoFiftySixAreNames) {
    // Besides numbers out of range, this covers a leading zero, lower case, trailing text and a
    // name that would lead out of the directory.
    for (const char* bad : {"COM0", "COM257", "COM05", "com3", "COM", "COM3x", "COM-1", "../COM3"}) {
        SCOPED_TRACE(bad);
        Options o;
        o.port_name = bad;
        Simulator sim(o);
        EXPECT_NE(sim.start(), "");
        // A refused name must not leave a path behind either.
        EXPECT_EQ(sim.port_entry(), "");
    }
    for (const char* good : {"COM1", "COM256"}) EXPECT_TRUE(is_port_name(good)) << good;
}

// Each fault on a reply with its checksum, against the same reply without it.
TEST(Faults, ChangeRepliesTheWayTheyAreNamed) {
    struct Case {
        const char* fault;
        Bytes request;
        std::size_t length;  // of the reply with the fault
        std::function<void(Bytes&)> expected_change;
    };
    // Each change is applied to a sound reply. short_reply cuts one byte when no value is given,
    // and with 4 it leaves 6 of the 10.
    const Case cases[] = {
        {"wrong_checksum", kReadVersion1, 10, [](Bytes& b) { b[9] = static_cast<std::uint8_t>(~b[9]); }},
        {"short_reply", kReadVersion1, 9, [](Bytes& b) { b.resize(9); }},
        {"short_reply=4", kReadVersion1, 6, [](Bytes& b) { b.resize(6); }},
        {"wrong_header", kReadVersion1, 10,
         [](Bytes& b) {
             b[0] = 0x00;
             // The checksum is made again over the changed bytes, so the header is the only thing
             // wrong with the reply.
             b[9] = crc8_of(Bytes(b.begin(), b.begin() + 9));
         }},
        {"count_ffffff", kReadStatus1, 25,
         [](Bytes& b) {
             b[6] = b[7] = b[8] = 0xFF;
             // Byte 23 is the inverted checksum of the 23 bytes before it, and byte 24 is the
             // checksum over all 24 including that one. They must be remade in this order.
             b[23] = static_cast<std::uint8_t>(~crc8_of(Bytes(b.begin(), b.begin() + 23)));
             b[24] = crc8_of(Bytes(b.begin(), b.begin() + 24));
         }},
        {"uncalibrated", kReadStatus1, 25,
         [](Bytes& b) {
             // Two fields of three bytes each, at 10 and at 14; the bytes between and around them
             // stay as they were.
             for (std::size_t i : {10, 11, 12, 14, 15, 16}) b[i] = 0;
             b[23] = static_cast<std::uint8_t>(~crc8_of(Bytes(b.begin(), b.begin() + 23)));
             b[24] = crc8_of(Bytes(b.begin(), b.begin() + 24));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        auto sim = started(Options{});
        Line line;
        // Taken before the fault is injected, so the comparison needs no fixed copy of the reply.
        Bytes expected = line.ask(c.request, c.request == kReadStatus1 ? 25 : 10);
        ASSERT_TRUE(crc8_matches_at(expected, expected.size() - 1));
        ASSERT_TRUE(sim->inject(c.fault));
        c.expected_change(expected);
        EXPECT_EQ(line.ask(c.request, c.length), expected);
    }
}

TEST(Faults, RequestFilterAndCountLimitWhereAndHowOftenTheyAct) {
    Options o = of_kind(Kind::Digital);
    auto sim = started(o);
    // Acts on ReadBlock 2 only, and only twice. The request name may contain a space.
    ASSERT_TRUE(sim->inject("wrong_checksum@ReadBlock 2*2"));
    Line line;
    const Bytes read2 = req({0x31, 0xFF, 0x23, 0x02});
    // These two requests do not match the filter, so they are answered soundly and use up none of
    // the count.
    EXPECT_TRUE(crc8_matches_at(line.ask({0x31, 0xFF, 0x06, 0x29}, 9), 8));
    EXPECT_TRUE(crc8_matches_at(line.ask(kReadBlock0, 69), 68));
    EXPECT_FALSE(crc8_matches_at(line.ask(read2, 69), 68));
    EXPECT_FALSE(crc8_matches_at(line.ask(read2, 69), 68));
    EXPECT_TRUE(crc8_matches_at(line.ask(read2, 69), 68)) << "the fault has used up its count";
}

TEST(Faults, SilenceHearsButNeitherAnswersNorApplies) {
    auto sim = started(Options{});
    ASSERT_TRUE(sim->inject("silence*1"));
    Line line;
    line.send(req(cat({0x31, 0x01, 0xF2}, cat(kCode, {0x10, 0x05}))));
    // No acknowledgement was read for the write before, so one would show up here in front of the
    // version reply.
    EXPECT_EQ(line.ask(kReadVersion1, 10), kVersionReply1);
    // Still the flags it started with: the silenced write was logged but not carried out.
    EXPECT_EQ(sim->flags(), 0x80);
    EXPECT_EQ(sim->received("WriteSettings")[0].note, "silence");
}

// Named for one command, silence leaves every other request answered and carried out.
TEST(Faults, SilenceNamedForOneCommandSilencesThatCommandOnly) {
    auto sim = started(Options{});
    ASSERT_TRUE(sim->inject("silence@ForceEmpty"));
    Line line;
    // The points are sent high byte first: 00 01 11 70 is 70000, and 00 00 58 17 below is 22551.
    const Bytes force_full = req(cat({0x31, 0x01, 0xEC}, cat(kCode, {0x00, 0x01, 0x11, 0x70})));
    const Bytes force_empty = req(cat({0x31, 0x01, 0xED}, cat(kCode, {0x00, 0x00, 0x58, 0x17})));
    line.send(force_empty);
    // The only reply is the version's: ForceEmpty drew none.
    EXPECT_EQ(line.ask(kReadVersion1, 10), kVersionReply1);
    EXPECT_EQ(line.ask(force_full, 15).size(), 15u);
    line.send(force_empty);
    EXPECT_EQ(line.ask(kReadVersion1, 10), kVersionReply1) << "it stays silent while the fault is on";
    // The full point was written, while the empty one is still the 1000 it started with after two
    // silenced attempts.
    EXPECT_EQ(sim->calibration(), (Simulator::Calibration{1000, 70000}));
    EXPECT_EQ(sim->received("ForceEmpty").size(), 2u);
    EXPECT_EQ(sim->received("ForceEmpty")[1].note, "silence");
}

TEST(Faults, StopAfterAnswersThatManyPollsThenNothing) {
    struct Case {
        Kind kind;
        Bytes poll;
        std::size_t length;
        const char* poll_name;
    };
    const Case cases[] = {
        {Kind::Addressed, kReadStatus1, 25, "ReadStatus"},
        {Kind::Digital, {0x31, 0xFF, 0x06, 0x29}, 9, "ReadLevel"},
        {Kind::Analogue, req({0x31, 0xFF, 0x23, 0x02}), 69, "ReadBlock 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        auto sim = started(of_kind(c.kind));
        Line line;
        EXPECT_EQ(line.ask(c.poll, c.length).size(), c.length) << "before the fault: not counted";
        ASSERT_TRUE(sim->inject("stop_after=2"));
        EXPECT_EQ(line.ask(c.poll, c.length).size(), c.length);
        EXPECT_EQ(line.ask(c.poll, c.length).size(), c.length);
        // Marks the end of the log so far, so the checks below see only what comes after the last
        // allowed poll.
        const std::size_t mark = sim->log_size();
        line.send(c.poll);
        // A different request is sent too, because the silence must cover everything and not just
        // polls.
        line.send(c.kind == Kind::Addressed ? kReadVersion1 : kReadBlock0);
        ASSERT_TRUE(sim->wait_for_frame([](const Frame& f) { return f.dir == Dir::In && !f.acted_on(); }, mark));
        // Both requests must be in the log before it is copied, or the loop could miss the second.
        ASSERT_TRUE(sim->wait_until([&] { return sim->log_size() >= mark + 2; }));
        const auto log = sim->log();
        for (const auto& f : std::vector<Frame>(log.begin() + static_cast<long>(mark), log.end())) {
            EXPECT_EQ(f.dir, Dir::In);
            EXPECT_EQ(f.note, "fell silent after its last poll");
        }
        // One reply from before the fault and the two it allowed.
        EXPECT_EQ(sim->sent(c.poll_name).size(), 3u);
    }
}

TEST(Faults, DelayHoldsRepliesBackInOrder) {
    auto sim = started(Options{});
    // Only the first reply is held back. The second is due at once, yet must not overtake it.
    ASSERT_TRUE(sim->inject("delay=300*1"));
    Line line;
    line.send(kReadVersion1);
    line.send({0x31, 0xFF, 0xDC});
    // 10 bytes of version reply and the single byte of the probe.
    EXPECT_EQ(line.read(11), cat(kVersionReply1, {0x01}));
    const auto asked = sim->received("ReadVersion")[0].at;
    const auto answered = sim->sent("ReadVersion")[0].at;
    EXPECT_GE(answered - asked, std::chrono::milliseconds(300));
    // The log confirms the order: the probe is answered no earlier than the delayed reply.
    EXPECT_GE(sim->sent("ProbeAddress")[0].at, answered);
}

// A reply due while the program's port is closed is lost, as on a real line,
// instead of greeting the next opening.
TEST(Faults, ReplyToAClosedPortIsLost) {
    auto sim = started(Options{});
    ASSERT_TRUE(sim->inject("delay=1000*1"));  // the port closes long before
    {
        RawLine line(sim->slave_path(), B19200);
        line.send(kReadVersion1);
        // The request must have arrived before the line is closed at the end of this block;
        // otherwise there would be no reply to lose.
        ASSERT_TRUE(sim->wait_for_received("ReadVersion"));
    }
    // Waits until the delayed reply has fallen due. It is recorded as sent but marked dropped, and
    // only then is the line opened again.
    ASSERT_TRUE(sim->wait_for_sent("ReadVersion"));
    EXPECT_TRUE(sim->sent("ReadVersion")[0].dropped);
    RawLine again(sim->slave_path(), B19200);
    again.send({0x31, 0xFF, 0xDC});
    // The first byte is the probe's answer, not the start of the lost reply.
    EXPECT_EQ(again.read(1), Bytes{0x01});
}

TEST(Faults, TextFormIsCheckedWhole) {
    struct Good {
        const char* text;
        Fault parsed;
    };
    // The form is a name, then optionally =value, @request and *times. A missing count is held as
    // 0 and means no limit, and short_reply without a value gets 1.
    const Good good[] = {
        {"silence", {"silence", 0, "", 0}},
        {"short_reply", {"short_reply", 1, "", 0}},
        {"delay=1500", {"delay", 1500, "", 0}},
        {"wrong_checksum@ReadBlock 2*3", {"wrong_checksum", 0, "ReadBlock 2", 3}},
        {"refuse_record=7", {"refuse_record", 7, "", 0}},
        {"stop_after=0@ReadStatus", {"stop_after", 0, "ReadStatus", 0}},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.text);
        std::string error;
        const auto f = parse_fault(g.text, &error);
        ASSERT_TRUE(f.has_value()) << error;
        EXPECT_EQ(f->name, g.parsed.name);
        EXPECT_EQ(f->value, g.parsed.value);
        EXPECT_EQ(f->on, g.parsed.on);
        EXPECT_EQ(f->times, g.parsed.times);
    }
    // Covers a missing value, a value where none is taken, a zero that is not allowed, an empty
    // request name and a number too large to hold.
    for (const char* bad : {"", "nope", "delay", "delay=", "delay=abc", "delay=-5", "silence=3", "refuse_record=0",
                            "wrong_header*0", "wrong_header*x", "wrong_header@", "delay=99999999999999999999"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(parse_fault(bad, &error).has_value());
        EXPECT_NE(error, "");
    }
}

TEST(Options, WrongOptionsAreRefusedWithAReason) {
    struct Case {
        const char* what;
        std::function<void(Options&)> spoil;
    };
    // Each case spoils one field of otherwise default options. 0x1000000 is 2^24, the first number
    // that does not fit in three bytes.
    const Case cases[] = {
        {"speed", [](Options& o) { o.speed = 12345; }},
        {"address 0", [](Options& o) { o.address = 0; }},
        {"short write-access code", [](Options& o) { o.write_code = {1, 2}; }},
        {"long password", [](Options& o) { o.password = Bytes(9, 'x'); }},
        {"block of 10 bytes", [](Options& o) { o.blocks[2] = Bytes(10, 0); }},
        {"25-bit count", [](Options& o) { o.live.cnt = 0x1000000; }},
        {"25-bit point", [](Options& o) { o.full_count = 0x1000000; }},
        {"no quiet time", [](Options& o) { o.quiet_drop = std::chrono::milliseconds(0); }},
    };
    // The defaults must pass, or the refusals below would prove nothing about the spoiled field.
    EXPECT_EQ(check_options(Options{}), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        c.spoil(o);
        EXPECT_NE(check_options(o), "");
        // The constructor applies the check as well, so a simulator with such options never comes
        // into being.
        EXPECT_THROW(Simulator{o}, std::invalid_argument);
    }
}

TEST(Options, GivenBlocksReplaceTheDefaults) {
    Options o = of_kind(Kind::Analogue);
    Bytes content(64);
    // Counts down from 200 to 137, so all 64 bytes differ and a shift by even one place would
    // show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(200 - i);
    o.blocks[1] = content;
    // A block may also be given as a whole image of 69 bytes. Its header and checksum are filled
    // with 0x55 here to show that they are not taken over.
    Bytes image(69, 0x55);
    image[4] = 'A';
    o.blocks[0] = image;
    // Blocks can be read without start, so no line is needed.
    Simulator sim(o);
    const Bytes block1 = sim.block(1);
    const Bytes block0 = sim.block(0);
    EXPECT_EQ(Bytes(block1.begin() + 4, block1.begin() + 68), content);
    // The header is the sensor's own, and the content begins with the byte at index 4 of the
    // image.
    EXPECT_EQ(Bytes(block0.begin(), block0.begin() + 5), (Bytes{0x3E, 0xFF, 0x23, 0x00, 'A'}));
    EXPECT_EQ(block0[5], 0x55);
    // The checksum fits the new content, so it was made again.
    EXPECT_TRUE(crc8_matches_at(block0, 68));
}

TEST(Log, RecordsBothDirectionsInOrderWithTheProgramsSpeed) {
    auto sim = started(of_kind(Kind::Addressed));
    Line line;
    line.ask(kReadVersion1, 10);
    line.ask({0x31, 0xFF, 0xDC}, 1);
    const auto log = sim->log();
    // Stops the test when records are missing, since the loop indexes all four.
    ASSERT_EQ(log.size(), 4u);
    const std::pair<Dir, const char*> expected[] = {
        {Dir::In, "ReadVersion"}, {Dir::Out, "ReadVersion"}, {Dir::In, "ProbeAddress"}, {Dir::Out, "ProbeAddress"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].dir, expected[i].first);
        EXPECT_EQ(log[i].name, expected[i].second);
        if (i > 0) {
            // Equal times are allowed, because two records may fall on the same clock reading.
            EXPECT_GE(log[i].at, log[i - 1].at);
        }
    }
    EXPECT_EQ(log[0].bytes, kReadVersion1);
    EXPECT_EQ(log[0].line_speed, 19200);
    EXPECT_TRUE(log[0].acted_on());
    // The probe is answered with the bare address, which is 1 by default.
    EXPECT_EQ(log[3].bytes, Bytes{0x01});
}

}  // namespace
}  // namespace vm::sim::test
