#pragma once
// The status-reply decoder of the remote mode: finds a status reply in pasted
// hex text and turns it into the eight lines shown to the user.

#include <string>

namespace vm {

// Title of every message box the decoder shows.
inline const std::string kDecodeTitle = "Текущие настройки";

// Shown when the text holds no "3E".
inline const std::string kDecodeNoStart = " Не найдено начало пакета! формат 3E";

// Shown when fewer than 48 characters follow from the "3E" on.
inline const std::string kDecodeTooShort =
    "Длина пакета должна быть 48 символов! пример:\n"
    "3E02F01D6419722000001F43000017580000530080000002";

// Shown when the 48 characters from the "3E" on hold anything but hex digits.
inline const std::string kDecodeNotHex =
    "Пакет должен состоять из шестнадцатеричных цифр 0-9, A-F без пробелов!";

// The message for the pasted text: the eight lines of the reply joined by line
// breaks, or one of the three messages above. Characters are counted as the
// user sees them (UTF-8 code points), so any text gives one of these answers.
std::string decode_status_reply(const std::string& text);

}  // namespace vm
