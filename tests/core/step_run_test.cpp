// The step runner of the write tasks and block sequences: the first failure
// is the run's outcome, its effects happen once, and no later step acts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/step_run.h"

namespace vm {
namespace {

TEST(StepRun, TheFirstFailureSticksAndNoLaterStepActs) {
    StepRun<std::string> run;
    std::vector<std::string> acted;
    auto step = [&](const std::string& name, bool works) {
        return run.step([&] {
            acted.push_back(name);
            return works || run.fail(name + " failed", [&] { acted.push_back("ended at " + name); });
        });
    };
    EXPECT_TRUE(step("Unlock", true));
    EXPECT_TRUE(run.going());
    EXPECT_FALSE(run.failure().has_value());

    EXPECT_FALSE(step("ReadBlock 2", false));
    EXPECT_FALSE(step("WriteBlock 3", true));
    // A failure met outside a step (a wait cut short) after the first one.
    EXPECT_FALSE(run.fail("wait failed", [&] { acted.push_back("ended at wait"); }));

    EXPECT_FALSE(run.going());
    EXPECT_EQ(run.failure(), std::optional<std::string>("ReadBlock 2 failed"));
    EXPECT_EQ(acted, (std::vector<std::string>{"Unlock", "ReadBlock 2", "ended at ReadBlock 2"}));
}

}  // namespace
}  // namespace vm
