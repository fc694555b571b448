// The Link over a scripted port: what an exchange sends and returns, how
// failures come back as values, and when a scope's work and pauses end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "support/fake_port.h"

namespace vm::test {
namespace {

using testing::FakePort;
using namespace std::chrono_literals;

// The two requests differ only in their last byte, so a reply scripted for one is not handed out
// for the other.
const Bytes kAsk{0x31, 0x01, 0x06};
const Bytes kOther{0x31, 0x01, 0x07};

class LinkOnFakePort : public ::testing::Test {
protected:
    LinkOnFakePort() : link(make_port()) {}

    // The Link takes ownership of the fake, and `port` stays behind as a plain pointer to the
    // newest one. Replies and faults therefore have to be scripted after this call, since an
    // earlier `port` refers to another fake.
    std::unique_ptr<Port> make_port() {
        auto fake = std::make_unique<FakePort>();
        port = fake.get();
        port->open();
        return fake;
    }

    // Open is left out because make_port() opens the port before a test begins, which is not a
    // step of an exchange.
    std::vector<FakePort::Op> ops() const {
        std::vector<FakePort::Op> out;
        for (const auto& e : port->events())
            if (e.op != FakePort::Op::Open) out.push_back(e.op);
        return out;
    }

    // Must stay declared above `link`: members are initialised in declaration order, and
    // make_port(), called to build `link`, sets this pointer. Declared below it, the nullptr
    // initialiser would run afterwards and wipe the pointer out.
    FakePort* port = nullptr;
    Link link;
};

TEST_F(LinkOnFakePort, ExchangeDropsWhatWaitsThenWritesAndReadsUpToTheLength) {
    port->reply(kAsk, {Bytes{0x3E, 0x01, 0x06, 0xAA}});
    port->reply(kOther, {Bytes{0x3E, 0x01, 0x07}});
    const LinkScope scope = LinkScope::until_shutdown();

    const LinkResult<Bytes> first = link.exchange(scope, kAsk, 2);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, (Bytes{0x3E, 0x01}));  // two bytes of the reply are left waiting

    // The late rest of the first reply is never taken for the second one.
    const LinkResult<Bytes> second = link.exchange(scope, kOther, 8);
    ASSERT_TRUE(second.ok());
    // Eight bytes were allowed and three came, and the result is still ok: the length is an upper
    // limit, so a short reply is not a failure.
    EXPECT_EQ(*second, (Bytes{0x3E, 0x01, 0x07}));

    using Op = FakePort::Op;
    EXPECT_EQ(ops(), (std::vector<Op>{Op::Discard, Op::Write, Op::Read, Op::Discard, Op::Write, Op::Read}));
}

TEST_F(LinkOnFakePort, BootloaderExchangeKeepsWhatWaits) {
    port->reply(kAsk, {Bytes{0x79, 0x1F}});
    // Both exchanges run in one with_port call, and what the lambda returns comes out as `r`. The
    // first takes 79 of the reply 79 1F, leaving 1F waiting. As nothing is scripted for 7F, the 1F
    // read next can only be that leftover.
    const LinkResult<Bytes> r = link.with_port(LinkScope::until_shutdown(), [](LinkSession& line) {
        const LinkResult<Bytes> first = line.exchange_keeping_input(kAsk, 1);
        EXPECT_EQ(*first, Bytes{0x79});
        return line.exchange_keeping_input({0x7F}, 1);  // no reply of its own
    });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Bytes{0x1F});  // the second byte of the first reply was kept
    for (const auto& e : port->events()) EXPECT_NE(e.op, FakePort::Op::Discard);
}

TEST_F(LinkOnFakePort, PortFailuresComeBackWithThePortsOwnStatus) {
    struct Case {
        const char* name;
        std::function<void(FakePort&)> fault;
        std::size_t writes;  // writes that went out
    };
    const Case cases[] = {
        {"write", [](FakePort& p) { p.fail_write(kAsk, FakePort::kEvery, PortErr::Io); }, 0},
        {"read", [](FakePort& p) { p.fail_read_after(kAsk, FakePort::kEvery, PortErr::Io); }, 1},
        {"unplugged", [](FakePort& p) { p.unplug(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port for each case keeps the faults and events of the previous one out of the
        // count below; the fault is set afterwards because `port` has just moved to the new fake.
        link.replace_port(make_port());
        c.fault(*port);
        const LinkResult<Bytes> r = link.exchange(LinkScope::until_shutdown(), kAsk, 4);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), LinkError::PortFailure);
        // ended() separates the two kinds of failure: it is false for a broken port and true for a
        // scope that is over.
        EXPECT_FALSE(r.ended());
        EXPECT_NE(r.port().code, PortErr::None);
        EXPECT_FALSE(r.detail().empty());
        std::size_t written = 0;
        // The comparison adds 1 for a write that succeeded and 0 otherwise. The read case thus
        // counts 1, its request having gone out before the read failed.
        for (const auto& e : port->events()) written += e.op == FakePort::Op::Write && e.error == PortErr::None;
        EXPECT_EQ(written, c.writes);
    }
}

TEST_F(LinkOnFakePort, AScopeGoesOnOnlyWhileWhatItServesLasts) {
    struct Case {
        const char* name;
        std::function<LinkScope(Link&)> scope;    // taken after the link is made
        std::function<void(Link&)> then;          // what happens next
        bool alive;
    };
    // A worker's scope is bound to one generation, so a second make() ends it although a link is
    // up. A while_connected scope has no such tie and outlives the same make(), while
    // until_shutdown outlasts even take_down().
    const Case cases[] = {
        {"worker of the current link", [](Link& l) { return LinkScope::worker(l.generation()); }, [](Link&) {}, true},
        {"worker after a new link", [](Link& l) { return LinkScope::worker(l.generation()); },
         [](Link& l) { l.make(); }, false},
        {"worker after the link was lost", [](Link& l) { return LinkScope::worker(l.generation()); },
         [](Link& l) { l.lose(); }, false},
        {"task while connected", [](Link&) { return LinkScope::while_connected(); }, [](Link& l) { l.make(); },
         true},
        {"task after the link went down", [](Link&) { return LinkScope::while_connected(); },
         [](Link& l) { l.take_down(); }, false},
        {"search after the link went down", [](Link&) { return LinkScope::until_shutdown(); },
         [](Link& l) { l.take_down(); }, true},
        {"search at shutdown", [](Link&) { return LinkScope::until_shutdown(); }, [](Link& l) { l.shut_down(); },
         false},
        {"worker at shutdown", [](Link& l) { return LinkScope::worker(l.generation()); },
         [](Link& l) { l.shut_down(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link fresh(make_port());
        port->reply(kAsk, {Bytes{0x3E}});
        fresh.make();
        const LinkScope scope = c.scope(fresh);
        c.then(fresh);
        EXPECT_EQ(fresh.alive(scope), c.alive);
        const LinkResult<Bytes> r = fresh.exchange(scope, kAsk, 1);
        EXPECT_EQ(r.ok(), c.alive);
        if (!c.alive) {
            EXPECT_TRUE(r.ended());
            EXPECT_TRUE(port->writes().empty());  // nothing was sent
        }
        // A pause of an ended scope ends at once; one of a live scope runs its length.
        EXPECT_EQ(fresh.pause(scope, 1ms), c.alive);
    }
}

TEST_F(LinkOnFakePort, APausingWorkerWakesWhenItsLinkEnds) {
    const std::vector<std::function<void(Link&)>> endings = {
        [](Link& l) { l.make(); }, [](Link& l) { l.lose(); }, [](Link& l) { l.take_down(); },
        [](Link& l) { l.shut_down(); }};
    for (const auto& end : endings) {
        Link fresh(make_port());
        const LinkScope scope = LinkScope::worker(fresh.make());
        // The async policy is needed: a deferred task would not start during wait_for. The ending
        // may come before or after the pause begins, and either order must give false. Should the
        // wait below fail, the future's destructor still joins the thread before `fresh` is
        // destroyed.
        auto paused = std::async(std::launch::async, [&] { return fresh.pause(scope, 60s); });
        end(fresh);
        // Far shorter than the pause: it must have been cut short.
        ASSERT_EQ(paused.wait_for(20s), std::future_status::ready);
        EXPECT_FALSE(paused.get());
    }
}

TEST_F(LinkOnFakePort, LifeAndRestoreFlags) {
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(link.live_generation().has_value());
    const std::uint64_t first = link.make();
    EXPECT_EQ(link.live_generation(), first);
    const std::uint64_t second = link.make();
    EXPECT_GT(second, first);
    // The generation acts as a ticket: with `first` the call changes nothing because `second` is
    // current, and only the matching number takes the link down.
    link.take_down_if_current(first);  // an earlier link's owner leaves the new link alone
    EXPECT_TRUE(link.connected());
    link.take_down_if_current(second);
    EXPECT_FALSE(link.connected());

    link.make();
    link.lose();
    EXPECT_FALSE(link.connected());
    // Losing a link also closes its port, beyond clearing the connected state.
    EXPECT_FALSE(port->is_open());

    EXPECT_TRUE(link.begin_restore());
    EXPECT_FALSE(link.begin_restore());  // one restore at a time
    EXPECT_TRUE(link.restoring());
    link.end_restore();
    EXPECT_FALSE(link.restoring());
}

}  // namespace
}  // namespace vm::test
