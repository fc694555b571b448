// What the window shows when the core tells that a write was not kept: one
// error box with the read-back's message, from the worker's thread as the
// poll tells it. The read-back itself runs on the core alone
// (tests/core/readback_sim_test.cpp).

#include <string>
#include <thread>

#include "ui/window/sensor_window.h"
#include "support/message_box.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using ReadbackWindow = UiFixture;

TEST_F(ReadbackWindow, AWriteNotKeptShowsOneErrorBoxWithTheMessage) {
    const std::string message =
        "Датчик не принял записанные значения:\n"
        "Фильтрация: записано Минимальная, в датчике Средняя\n"
        "Максимальное показание: записано 2000, в датчике 3000";
    MessageBoxReader box(tcl());
    std::thread([&] { app->window->write_not_kept(message); }).join();
    EXPECT_TRUE(wait_until([&] { return box.shown > 0; }));
    pump(100);
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.title, "Ошибка");
    EXPECT_EQ(box.message, message);
}

}  // namespace
}  // namespace vm::test
