#pragma once
// What the user is told about ports that a search could not take, and what
// to do about them: the window's message box after a search that found no
// port, and velmora-cli's ports listing, say the same sentences.

#include <string>
#include <vector>

#include "sensor/port_scan.h"

namespace vm {

// The named ports' devices may not be opened by this user: the fix, with the
// command set off as a paragraph of its own (paragraphs are split by "\n\n").
// One sentence for one port, another for several.
std::string ports_refused_text(const std::vector<std::string>& names);

// Another program holds the named ports: close it and search again.
std::string ports_held_text(const std::vector<std::string>& names);

// The message box's text when a search found no port, for the ports refused
// or held (refused first, a blank line between); empty when there were none.
std::string no_port_message(const PortScan& scan);

}  // namespace vm
