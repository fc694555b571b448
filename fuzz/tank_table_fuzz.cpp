// The tank table's reader (journals and saved tables) on any bytes, and the
// export rules and point reduction on whatever it reads: no crash, no
// undefined behaviour, and the points written always rise.

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "tank/tank_export.h"
#include "tank/tank_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<vm::TankRecord> record = vm::read_tank_text(text, error);
    if (!record) {
        VM_FUZZ_CHECK(!error.empty(), "a refusal says why");
        return 0;
    }
    for (const vm::JournalRow& r : record->rows) VM_FUZZ_CHECK(vm::row_text_holds(r.row), r.row.text);
    const vm::ExportPlan plan = vm::export_plan(vm::tank_rows_of(*record));
    for (std::size_t k = 1; k < plan.points.size(); ++k)
        VM_FUZZ_CHECK(plan.points[k].reading > plan.points[k - 1].reading, "points rise");
    VM_FUZZ_CHECK(plan.points.size() + plan.problems.size() + plan.dead_zone.size() + plan.top.size() ==
                      record->rows.size(),
                  "every row is written, named or left out as dead zone or top");
    vm::csv_text(plan);
    vm::json_text(plan, *record);
    if (plan.points.size() <= 64) {
        const vm::Reduction r = vm::reduce_points(plan.points, 4);
        VM_FUZZ_CHECK(r.points.size() <= 4 || plan.points.size() < 4, "at most the points asked for");
        VM_FUZZ_CHECK(r.max_error_litres >= 0, "an error is a distance");
    }
    return 0;
}
