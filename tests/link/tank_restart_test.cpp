// The tank table survives a killed program: the real velmora-monitor, on an
// X server of its own with a simulated sensor as COM1, takes three rows and
// is killed with SIGKILL; started again with the same data home, "Начать"
// asks whether to continue. "Да" goes on with those three rows; "Нет" starts
// a new table and is not asked again.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulator.h"
#include "support/config_home.h"
#include "tank/tank_journal.h"
#include "x_session.h"
#include "test_paths.h"

namespace vm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Where the tank table's tab puts its list, portion entry and buttons.
constexpr Placement kNotebookPlace{115, 95, 420, 440};
constexpr Placement kListPlace{20, 40, 150, 333};
constexpr Placement kPortionPlace{270, 225, 130, 30};
constexpr Placement kPortionButtonPlace{210, 265, 190, 30};
constexpr Placement kDeleteButtonPlace{210, 305, 190, 30};

class TankRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.name().empty()) << x.error();
        sim::Options o;
        o.kind = sim::Kind::Addressed;
        o.port_name = "COM1";
        sensor = std::make_unique<sim::Simulator>(o);
        ASSERT_EQ(sensor->start(), "");
        client = std::make_unique<XClient>(x.name());
        ASSERT_TRUE(client->connected());
    }

    // Starts the program, links it to the sensor and shows the tank table's tab.
    void start_program() {
        program = std::make_unique<ChildProcess>(
            VM_BINARY_DIR "/velmora-monitor",
            std::vector<std::pair<std::string, std::string>>{
                {"DISPLAY", x.name()}, {"XDG_CONFIG_HOME", home.root()}, {"XDG_DATA_HOME", data.root()}},
            home.root() + "/program.log");
        window = client->wait_for_titled(kWindowTitle, 20s);
        ASSERT_NE(window, 0u) << "the program's window did not appear";
        const unsigned long find = placed(kFindButtonPlace);
        ASSERT_NE(find, 0u);
        const std::size_t from = sensor->log_size();
        client->click(find);
        ASSERT_TRUE(sensor->wait_until([&] { return sensor->received("ReadStatus", from).size() >= 3; }, 30s))
            << "no link to the sensor";
        const unsigned long notebook = placed(kNotebookPlace);
        ASSERT_NE(notebook, 0u);
        bool shown = false;
        for (int at = 10; at < kNotebookPlace.w && !shown; at += 15) {
            client->click_at(notebook, at, 12);
            for (int k = 0; k < 10 && !shown; ++k) {
                std::this_thread::sleep_for(20ms);
                shown = client->find_placed(window, kListPlace.x, kListPlace.y, kListPlace.w, kListPlace.h) != 0;
            }
        }
        ASSERT_TRUE(shown) << "the tank table's tab did not come up";
        entry = placed(kPortionPlace);
        portion_button = placed(kPortionButtonPlace);
        delete_button = placed(kDeleteButtonPlace);
        ASSERT_NE(entry, 0u);
        ASSERT_NE(portion_button, 0u);
        ASSERT_NE(delete_button, 0u);
        // Portions of 5 litres: the entry keeps them for every press.
        client->click(entry);
        std::this_thread::sleep_for(100ms);
        client->type(entry, "5");
        std::this_thread::sleep_for(100ms);
    }

    unsigned long placed(const Placement& p) {
        for (int k = 0; k < 100; ++k) {
            if (const unsigned long w = client->find_placed(window, p.x, p.y, p.w, p.h)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    // Presses `key` on the question box until the box has gone: a key that
    // comes before the box has taken the focus is not seen.
    bool answer_box(unsigned long box, const std::string& key) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            client->press_key(box, key);
            for (int k = 0; k < 10; ++k) {
                std::this_thread::sleep_for(30ms);
                if (client->wait_for_titled("Тарирование", 0ms) == 0) return true;
            }
        }
        return false;
    }

    void kill_program() {
        ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
        EXPECT_EQ(program->wait_exit(10s), std::nullopt) << "ended by the signal, not by itself";
        program.reset();
        // The X server takes the dead program's windows down in its own
        // time: the next start must not find the old window.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (client->wait_for_titled(kWindowTitle, 0ms) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        window = 0;
    }

    std::vector<TankRecord> tables() const {
        std::vector<TankRecord> found;
        std::error_code ec;
        for (auto it = fs::directory_iterator(data.tank_tables(), ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::string error;
            if (std::optional<TankRecord> r = read_tank_file(it->path(), error)) found.push_back(*r);
        }
        return found;
    }
    // The totals of the journal at `path`, as far as it is written.
    std::vector<long long> totals(const fs::path& path) const {
        std::string error;
        std::vector<long long> out;
        if (std::optional<TankRecord> r = read_tank_file(path, error))
            for (const JournalRow& row : r->rows) out.push_back(row.row.total);
        return out;
    }
    // Waits until some journal has `rows` rows; its path, or empty.
    fs::path journal_with(std::size_t rows, std::chrono::milliseconds limit = 10s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            for (const TankRecord& r : tables())
                if (r.rows.size() == rows && !r.declined) return r.path;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return {};
    }

    PrivateDisplay x;
    TempConfigHome home;
    TempDataHome data;
    std::unique_ptr<sim::Simulator> sensor;
    std::unique_ptr<XClient> client;
    std::unique_ptr<ChildProcess> program;
    unsigned long window = 0, entry = 0, portion_button = 0, delete_button = 0;
};

TEST_F(TankRestart, KilledAfterThreeRowsTheTableContinuesAfterYesAndNoStartsANewOne) {
    start_program();
    for (std::size_t rows = 1; rows <= 3; ++rows) {
        client->click(portion_button);
        ASSERT_FALSE(journal_with(rows).empty()) << "row " << rows << " never reached the disk";
    }
    const fs::path journal = journal_with(3);
    kill_program();
    EXPECT_EQ(totals(journal), (std::vector<long long>{0, 5, 10}));

    for (const char* answer : {"Да", "Нет"}) {
        SCOPED_TRACE(answer);
        const bool yes = std::string(answer) == "Да";
        start_program();
        client->click(portion_button);
        const unsigned long box = client->wait_for_titled("Тарирование", 10s);
        ASSERT_NE(box, 0u) << "no question about the unsaved table";
        // "Да" is the box's default; Escape answers "Нет".
        ASSERT_TRUE(answer_box(box, yes ? "Return" : "Escape")) << "the question stays open";
        if (yes) {
            // The press that answered added nothing; the next one adds to the old table.
            EXPECT_EQ(totals(journal), (std::vector<long long>{0, 5, 10}));
            client->click(portion_button);
            ASSERT_FALSE(journal_with(4).empty());
            EXPECT_EQ(totals(journal), (std::vector<long long>{0, 5, 10, 15}));
            kill_program();
            // Continued again: the old journal is not declined, and has four rows now.
            EXPECT_EQ(totals(journal), (std::vector<long long>{0, 5, 10, 15}));
        } else {
            const fs::path fresh = journal_with(1);
            ASSERT_FALSE(fresh.empty()) << "no new table";
            EXPECT_NE(fresh, journal);
            EXPECT_EQ(totals(journal), (std::vector<long long>{0, 5, 10, 15})) << "the old table stays";
            // Emptied and started again: the declined table is not offered again.
            client->click(delete_button);
            std::this_thread::sleep_for(300ms);
            client->click(portion_button);
            ASSERT_FALSE(journal_with(1).empty());
            EXPECT_EQ(client->wait_for_titled("Тарирование", 2s), 0u) << "asked again";
            std::size_t declined = 0;
            for (const TankRecord& r : tables()) declined += r.declined ? 1 : 0;
            EXPECT_EQ(declined, 1u);
            kill_program();
        }
    }
}

}  // namespace
}  // namespace vm::test
