// A reply that comes after its read has timed out must never be taken as the
// answer to a later request: with a real link to an analogue sensor, one
// late block reply followed by writes of an unchanged form leaves what the
// sensor stores as it was.

#include <array>
#include <string>

#include "protocol/block.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

class LateReply : public SimulatedSensor {
protected:
    // Presses "Установить" and waits until the write has reached Finalize
    // and the next poll has reloaded the form.
    bool install_and_reload() {
        const std::size_t from = sim->log_size();
        invoke(".nb.f1.btnInstall");
        if (!heard("Finalize", 1, from)) return false;
        return wait_until([&] { return app->st.Set == 1; }, 20000);
    }

    std::array<Bytes, 4> stored_blocks() const {
        return {sim->block(0), sim->block(1), sim->block(2), sim->block(3)};
    }
};

TEST_F(LateReply, AnalogueLateBlockReplyThenTwoUnchangedWritesKeepTheStoredBlocks) {
    start(sensor(sim::Kind::Analogue));
    ASSERT_TRUE(search());
    ASSERT_TRUE(wait_until([&] { return app->st.Set == 1; }));
    // One write first, so that the sensor holds exactly what the unchanged form writes.
    ASSERT_TRUE(install_and_reload());
    const std::array<Bytes, 4> before = stored_blocks();

    // One poll's reply leaves 1.5 s late, past the 1 s read time-out.
    const std::size_t late = sim->log_size();
    ASSERT_TRUE(sim->inject("delay=1500@ReadBlock 2*1"));
    ASSERT_TRUE(wait_until([&] { return sim->received("ReadBlock 2", late).size() >= 5; }, 20000));

    const std::size_t writes = sim->log_size();
    ASSERT_TRUE(install_and_reload());
    ASSERT_TRUE(install_and_reload());

    const std::array<Bytes, 4> after = stored_blocks();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(hex_spaced(after[n]), hex_spaced(before[n])) << "block " << n;
    EXPECT_TRUE(sim->received("WriteBlock 2", writes).empty());
    EXPECT_EQ(sim->received("WriteBlock 1", writes).size(), 2u);
    EXPECT_TRUE(app->link.connected());
}

}  // namespace
}  // namespace vm::test
