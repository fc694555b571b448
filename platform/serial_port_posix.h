#pragma once
// The Linux side of the serial port: how COMn names find their devices, and
// the line settings of an open port.
//
// The ports map. COM1..COM256 name ports. When the directory
// $XDG_CONFIG_HOME/velmora-monitor/ports/ exists (XDG_CONFIG_HOME defaults to
// ~/.config), it is the whole map: its entry COMn, usually a symlink to a
// device, is port COMn, and a name without an entry has no port. When the
// directory does not exist, the default map applies:
//   COM1..COM32   -> /dev/ttyS0..ttyS31
//   COM33..COM64  -> /dev/ttyUSB0..ttyUSB31
//   COM65..COM96  -> /dev/ttyACM0..ttyACM31
//   COM97..COM256 -> no port
// A port name is "COM" followed by 1..256 in decimal without leading zeros;
// anything else names no port.

#include <optional>
#include <string>

#include "platform/serial_port.h"

struct termios;

namespace vm {

// The device path that COMn stands for: the entry COMn of the ports directory
// when that directory exists, otherwise the default map. nullopt for a name
// outside COM1..COM256 or without a device in the map. Whether the device
// exists is found out by opening it.
std::optional<std::string> resolve_port_name(const std::string& com_name);

// $XDG_CONFIG_HOME/velmora-monitor/ports (XDG_CONFIG_HOME defaults to ~/.config).
std::string ports_directory();

// Turns tio into the line settings of every open port: raw 8 data bits, no
// parity, one stop bit, no flow control, modem lines ignored, receiver on,
// and reads that never wait in the driver (VMIN = VTIME = 0). Speed untouched.
void set_raw_8n1(termios& tio);

}  // namespace vm
