#include "ui/shell/window_identity.h"

#include <tk.h>

#include <cstddef>

// The icon in two sizes, built into the program from desktop/*.png.
extern const unsigned char vm_icon_48[];
extern const std::size_t vm_icon_48_size;
extern const unsigned char vm_icon_128[];
extern const std::size_t vm_icon_128_size;

namespace vm {

namespace {

Word png_bytes(const unsigned char* data, std::size_t size) {
    return Word(Tcl_NewByteArrayObj(data, static_cast<int>(size)));
}

}  // namespace

void set_window_identity(Tcl& tcl) {
    // Tk names the main window's class after the program; the class set here
    // reaches WM_CLASS when the window is first mapped.
    if (Tk_Window main = Tk_MainWindow(tcl.interp())) Tk_SetClass(main, kWindowClass);

    tcl.run({"image", "create", "photo", "vm_icon_128", "-format", "png", "-data",
             png_bytes(vm_icon_128, vm_icon_128_size)});
    tcl.run({"image", "create", "photo", "vm_icon_48", "-format", "png", "-data",
             png_bytes(vm_icon_48, vm_icon_48_size)});
    tcl.run({"wm", "iconphoto", ".", "-default", "vm_icon_128", "vm_icon_48"});
}

}  // namespace vm
