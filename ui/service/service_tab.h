#pragma once
// The Service tab: in the normal mode the firmware restore with its port list
// and password; in the remote mode the request strings of a sensor that is
// not attached and, for the status request, the reply decoder.

#include "ui/shell/app.h"

namespace vm {

// Creates the tab's variables, commands and every widget, and shows the
// normal mode. UI thread, once at start-up.
void build_service_tab(App& app);

// The remote-mode checkbutton: lays the tab out for the remote mode when
// VarDistance is 1, otherwise for the normal mode. UI thread.
void follow_remote_mode(App& app);
inline void ChangeF4(App& app) { follow_remote_mode(app); }  // its established name

// A request type was selected: shows the controls of that type. UI thread.
void show_request_type_controls(App& app);
inline void ChengeTypeZapr(App& app) { show_request_type_controls(app); }  // its established name

// "Создать запрос": builds the request string into StrZapr; an invalid
// address or level leaves it as it was. UI thread.
void create_request_string(App& app);
inline void CreateZapr(App& app) { create_request_string(app); }  // its established name

// "Декодирование": shows what the pasted reply says in a message box titled
// "Текущие настройки". UI thread; returns once the box is closed.
void decode_pasted_reply(App& app);
inline void Decode(App& app) { decode_pasted_reply(app); }  // its established name

}  // namespace vm
