// The one message-box helper: texts reach the box as they are, never as a
// script; the button pressed comes back; a box that cannot be shown is an
// error or nullopt, as asked.

#include "ui/tk/message_box.h"

#include "support/message_box.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using MessageBox = UiFixture;

TEST_F(MessageBox, ShowsScriptLikeTextAsItIs) {
    tcl().set_var("::vm_box_probe", "untouched");
    const std::string title = "[set ::vm_box_probe title] $::vm_box_probe";
    const std::string message = "COM1 {\n[set ::vm_box_probe message]\n\\ $env(HOME) \"";
    MessageBoxReader seen(tcl());
    EXPECT_EQ(show_message_box(tcl(), {"error", "ok", title, message}), "ok");
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.title, title);
    EXPECT_EQ(seen.message, message);
    EXPECT_EQ(tcl().get_var("::vm_box_probe"), "untouched");
}

TEST_F(MessageBox, ReturnsTheButtonPressed) {
    for (const char* press : {"yes", "no"}) {
        MessageBoxReader seen(tcl(), press);
        EXPECT_EQ(try_message_box(tcl(), {"question", "yesno", "Вопрос", "Да или нет?", ".", "no"}), press);
        EXPECT_EQ(seen.shown, 1);
    }
}

TEST_F(MessageBox, ABoxWithoutItsParentIsAnErrorOrNothing) {
    const MessageBoxSpec box{"info", "ok", "Заголовок", "Текст", ".noSuchWindow"};
    EXPECT_THROW(show_message_box(tcl(), box), TclError);
    EXPECT_EQ(try_message_box(tcl(), box), std::nullopt);
}

}  // namespace
}  // namespace vm::test
