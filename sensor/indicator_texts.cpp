#include "sensor/indicator_texts.h"

#include <iterator>

namespace vm {

namespace {

// In the order of Indicator. State 5 starts with a Latin C; state 6 with a Cyrillic Es.
const char* const kTexts[] = {
    "нет подключения",
    "Подключен",
    "Параметры\nустановлены",
    "Некорректный\nпараметр",
    "Cтабилизация",
    "Стабилизирован",
    "Переподключите\nустройство",
    "Ожидайте",
    "Ошибка",
    "Подключите\nустройство",
    "Отключите\nустройство",
    "Некорректный\nпароль",
    "Нет доступных\nCOM портов",
    "Смена сетевого\nадреса",
};

}  // namespace

const char* indicator_text(Indicator state) {
    const int type = static_cast<int>(state);
    if (type < 1 || type > static_cast<int>(std::size(kTexts))) return "";
    return kTexts[type - 1];
}

}  // namespace vm
