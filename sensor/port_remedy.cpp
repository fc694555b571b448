/*
 * Builds the Russian sentences for ports that a scan found refused or busy. Each sentence builder
 * picks singular or plural wording by the number of names and joins them with commas;
 * no_port_message puts the two together from a PortScan.
 */
#include "sensor/port_remedy.h"

namespace vm {

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

std::string ports_refused_text(const std::vector<std::string>& names) {
    return std::string(names.size() == 1 ? "Нет прав на открытие порта " : "Нет прав на открытие портов ") +
           listed(names) +
           ". Добавьте пользователя в группу dialout командой\n\nsudo adduser $USER dialout\n\n"
           "и войдите в систему заново.";
}

std::string ports_held_text(const std::vector<std::string>& names) {
    return (names.size() == 1 ? "Порт " + listed(names) + " занят другой программой."
                              : "Порты " + listed(names) + " заняты другой программой.") +
           std::string(" Закройте её и повторите поиск.");
}

std::string no_port_message(const PortScan& scan) {
    std::string text;
    // Each part is added only for a non-empty list, because the sentence builders would produce
    // plural wording with no names in it.
    if (!scan.denied.empty()) text += ports_refused_text(scan.denied);
    if (!scan.busy.empty()) text += std::string(text.empty() ? "" : "\n\n") + ports_held_text(scan.busy);
    return text;
}

}  // namespace vm
