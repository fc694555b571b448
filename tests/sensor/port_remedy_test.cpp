// The remedy texts for ports a search could not take: the window's message
// box and velmora-cli's ports listing both build on them.

#include "sensor/port_remedy.h"

#include <gtest/gtest.h>

#include <string>

namespace vm {
namespace {

TEST(NoPortMessage, NamesEveryPortAndBothReasons) {
    PortScan scan;
    scan.denied = {"COM1", "COM2"};
    scan.busy = {"COM7"};
    const std::string text = no_port_message(scan);
    EXPECT_NE(text.find("Нет прав на открытие портов COM1, COM2"), std::string::npos) << text;
    EXPECT_NE(text.find("Порт COM7 занят другой программой"), std::string::npos) << text;
    EXPECT_EQ(no_port_message(PortScan{}), "");
}

TEST(NoPortMessage, EachReasonWordedForOneOrSeveralPorts) {
    struct Case {
        std::vector<std::string> denied, busy;
        std::string text;
    };
    const std::string fix = ". Добавьте пользователя в группу dialout командой\n\nsudo adduser $USER dialout\n\n"
                            "и войдите в систему заново.";
    const std::string again = " Закройте её и повторите поиск.";
    const Case cases[] = {
        {{"COM3"}, {}, "Нет прав на открытие порта COM3" + fix},
        {{"COM3", "COM4"}, {}, "Нет прав на открытие портов COM3, COM4" + fix},
        {{}, {"COM6"}, "Порт COM6 занят другой программой." + again},
        {{}, {"COM6", "COM9"}, "Порты COM6, COM9 заняты другой программой." + again},
        // Both: refused first, a blank line, then held.
        {{"COM1"}, {"COM2"}, "Нет прав на открытие порта COM1" + fix + "\n\nПорт COM2 занят другой программой." + again},
    };
    for (const Case& c : cases) {
        PortScan scan;
        scan.denied = c.denied;
        scan.busy = c.busy;
        EXPECT_EQ(no_port_message(scan), c.text);
    }
}

}  // namespace
}  // namespace vm
