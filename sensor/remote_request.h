#pragma once
// Request strings of the remote mode: the upper-case hex text of one request
// for a sensor that is not attached, built from the remote-mode controls.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/settings.h"
#include "protocol/addressed.h"

namespace vm {

// Texts of the request-type list `optionZapr`, in list order.
inline const std::array<std::string, 4> kRequestTypeTexts = {
    "Текущие настройки и сотояние",
    "Установить полный",
    "Установить пустой",
    "Изменение настроек",
};

// Texts of the filter list `Newoption`, in list order.
inline const std::array<std::string, 4> kRemoteFilterTexts = {
    kFilterMaximum,
    kFilterMedium,
    kFilterMinimum,
    kFilterOff,
};

// What the remote-mode controls hold when "Создать запрос" is pressed.
struct RemoteRequestForm {
    std::string Zapr;                    // request type text; empty while none is chosen
    std::string valueIPforGen;           // typed network address
    std::string Newlevel;                // typed level of the two set-point types
    bool NewVarD = false;                // "Диапазон 1 - 4095" chosen (else 1 - 1023)
    bool NewvarT = false;                // "термокомпенсация" ticked
    bool NewvarG = false;                // "режим ген. данных" ticked
    std::string NewvarS = kFilterMaximum;  // filter level text
};

// The request string for the form, e.g. "3101F0C5", or nullopt when nothing
// is to be built and the shown string stays as it was: an address that is
// empty, not a decimal whole number or outside 1..255; no request type chosen;
// for a set-point type a level that is empty, not a whole number or outside
// 0..4294967295; for a settings change a filter text outside the list.
// write_code is the write-access code of the write requests.
std::optional<std::string> build_request_string(const RemoteRequestForm& form,
                                                const WriteAccessCode& write_code);

}  // namespace vm
