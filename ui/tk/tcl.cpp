/*
 * Wraps one Tcl interpreter with Tk behind C++ types. Word owns a reference to a Tcl object, and a
 * command is a vector of words: try_run evaluates it and reports failure as false, which run turns
 * into TclError. In the other direction, create_command registers a C++ callback that Tcl reaches
 * through command_trampoline. Calls share the interpreter's single result slot, so try_run copies
 * the result out at once.
 */
#include "ui/tk/tcl.h"

#include <tk.h>

#include <memory>
#include <mutex>

namespace vm {

namespace {
Tcl_Obj* new_string(const std::string& s) {
    return Tcl_NewStringObj(s.data(), static_cast<int>(s.size()));
}
}  // namespace

// A new Tcl object starts with a reference count of zero; each constructor adds the one the
// destructor drops.
Word::Word(const char* s) : obj_(Tcl_NewStringObj(s, -1)) { Tcl_IncrRefCount(obj_); }
Word::Word(const std::string& s) : obj_(new_string(s)) { Tcl_IncrRefCount(obj_); }
Word::Word(int v) : obj_(Tcl_NewIntObj(v)) { Tcl_IncrRefCount(obj_); }
Word::Word(double v) : obj_(Tcl_NewDoubleObj(v)) { Tcl_IncrRefCount(obj_); }
Word::Word(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
Word::Word(const Word& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }
Word& Word::operator=(const Word& other) {
    // Taking the new reference before dropping the old one keeps self-assignment from freeing the
    // object.
    Tcl_IncrRefCount(other.obj_);
    Tcl_DecrRefCount(obj_);
    obj_ = other.obj_;
    return *this;
}
Word::~Word() { Tcl_DecrRefCount(obj_); }

Word list_of(const std::vector<Word>& words) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const Word& w : words) Tcl_ListObjAppendElement(nullptr, list, w.obj());
    return Word(list);
}
Word list_of(std::initializer_list<Word> words) { return list_of(std::vector<Word>(words)); }

bool main_window_exists() { return Tk_GetNumMainWindows() > 0; }

Tcl::Tcl() {
    static std::once_flag found;
    // Tcl needs this before the first interpreter is created, and once per process is enough.
    std::call_once(found, [] { Tcl_FindExecutable(nullptr); });
    interp_ = Tcl_CreateInterp();
    if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
        // The destructor does not run when a constructor throws, so the interpreter is deleted
        // here, after its message is copied.
        std::string msg = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
        throw TclError(msg);
    }
}

Tcl::~Tcl() {
    if (interp_ != nullptr) Tcl_DeleteInterp(interp_);
}

std::string Tcl::run(const std::vector<Word>& words) {
    std::string result;
    if (!try_run(words, &result)) throw TclError(result);
    return result;
}

bool Tcl::try_run(const std::vector<Word>& words, std::string* result) {
    // objv only borrows the pointers; words keeps the objects alive during the call.
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const Word& w : words) objv.push_back(w.obj());
    const int rc = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    if (result != nullptr) *result = Tcl_GetStringResult(interp_);
    return rc == TCL_OK;
}

void Tcl::eval_fixed(const char* script) {
    if (Tcl_EvalEx(interp_, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) throw TclError(Tcl_GetStringResult(interp_));
}

void Tcl::set_var(const std::string& name, const std::string& value) {
    Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, new_string(value), TCL_GLOBAL_ONLY);
}

void Tcl::set_var(const std::string& name, int value) {
    Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, Tcl_NewIntObj(value), TCL_GLOBAL_ONLY);
}

std::string Tcl::get_var(const std::string& name) {
    Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    return v == nullptr ? std::string() : std::string(Tcl_GetString(v));
}

int Tcl::get_int_var(const std::string& name, int fallback) {
    Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    int out = 0;
    // The null interpreter keeps a failed conversion from leaving an error message behind: "12"
    // gives 12, "abc" gives fallback.
    if (v == nullptr || Tcl_GetIntFromObj(nullptr, v, &out) != TCL_OK) return fallback;
    return out;
}

namespace {
int command_trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* cb = static_cast<Tcl::Callback*>(data);
    std::vector<std::string> args;
    for (int k = 1; k < objc; ++k) args.emplace_back(Tcl_GetString(objv[k]));
    // A C++ exception must not unwind through Tcl's C frames, so it becomes a Tcl error carrying
    // its text.
    try {
        (*cb)(args);
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        return TCL_ERROR;
    }
    return TCL_OK;
}
}  // namespace

void Tcl::create_command(const std::string& name, Callback cb) {
    // Tcl keeps the bare pointer: the unique_ptr gives the callback an address that stays put when
    // the vector grows, and callbacks_ is destroyed only after ~Tcl has deleted the interpreter.
    callbacks_.push_back(std::make_unique<Callback>(std::move(cb)));
    Tcl_CreateObjCommand(interp_, name.c_str(), command_trampoline, callbacks_.back().get(), nullptr);
}

namespace {
struct KeptFonts {
    Tk_Window main;
    std::vector<Tcl_Obj*> fonts;
};

void release_kept_fonts(ClientData data, XEvent* event) {
    // StructureNotifyMask also reports moves and resizes, which must not release the fonts.
    if (event->type != DestroyNotify) return;
    auto* kept = static_cast<KeptFonts*>(data);
    Tk_DeleteEventHandler(kept->main, StructureNotifyMask, release_kept_fonts, data);
    for (Tcl_Obj* font : kept->fonts) {
        Tk_FreeFontFromObj(kept->main, font);
        Tcl_DecrRefCount(font);
    }
    delete kept;
}
}  // namespace

void Tcl::keep_fonts(const std::vector<std::string>& names) {
    Tk_Window main = Tk_MainWindow(interp_);
    if (main == nullptr) return;
    auto* kept = new KeptFonts{main, {}};
    for (const std::string& name : names) {
        Tcl_Obj* font = new_string(name);
        Tcl_IncrRefCount(font);
        // A loaded font keeps its object reference until release_kept_fonts; a name that fails to
        // load gives it back at once.
        if (Tk_AllocFontFromObj(interp_, main, font) != nullptr)
            kept->fonts.push_back(font);
        else
            Tcl_DecrRefCount(font);
    }
    Tk_CreateEventHandler(main, StructureNotifyMask, release_kept_fonts, kept);
}

void Tcl::configure(const std::string& path, std::initializer_list<std::pair<const char*, Word>> options) {
    std::vector<Word> words{path, "configure"};
    // For example, path ".pb" with the pair "-maximum", 100 runs: .pb configure -maximum 100.
    for (const auto& [opt, value] : options) {
        words.emplace_back(opt);
        words.push_back(value);
    }
    run(words);
}

std::string Tcl::cget(const std::string& path, const char* option) { return run({path, "cget", option}); }

bool Tcl::exists(const std::string& path) { return run({"winfo", "exists", path}) == "1"; }

}  // namespace vm
