// File names on Linux: the system encoding as Tcl knows it.

#include <tcl.h>

#include "ui/tk/file_names.h"

namespace vm {

std::string file_name_to_ui(const std::string& path) {
    Tcl_DString utf;
    Tcl_ExternalToUtfDString(nullptr, path.c_str(), static_cast<int>(path.size()), &utf);
    std::string shown(Tcl_DStringValue(&utf), static_cast<std::size_t>(Tcl_DStringLength(&utf)));
    Tcl_DStringFree(&utf);
    return shown;
}

std::string file_name_from_ui(const std::string& utf8) {
    // The dialog speaks UTF-8; the file system takes the system encoding.
    Tcl_DString native;
    Tcl_UtfToExternalDString(nullptr, utf8.c_str(), static_cast<int>(utf8.size()), &native);
    std::string path(Tcl_DStringValue(&native), static_cast<std::size_t>(Tcl_DStringLength(&native)));
    Tcl_DStringFree(&native);
    return path;
}

}  // namespace vm
