#pragma once
// The find button, the port chosen for later searches and the refresh of the
// port list: the window's ways to start the core's search and port scan.

#include <string>
#include <vector>

#include "link/discovery.h"
#include "ui/shell/app.h"

namespace vm {

// The find button: nothing while a firmware restore holds the port (the
// restore's own closing search comes from its thread); otherwise the core's
// search, run to its end on the calling thread.
void find_sensor(App& app);

// Makes `selection` the only port later searches try: shown in labelCom and
// stored in valueCOM. An empty selection lets searches try every port again.
void changeCom(App& app, const std::string& selection);

// The find button and the Service tab's "Обновить" under their established
// names. The list's refresh is the core's (refresh_port_list); the tab's
// list then offers what it returns.
inline void FindCom(App& app) { find_sensor(app); }
inline std::vector<std::string> LisCOM(App& app) { return refresh_port_list(app.core); }

}  // namespace vm
