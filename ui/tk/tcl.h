#pragma once
// A thin C++ layer over one Tcl interpreter with Tk, used on the UI thread
// only. Commands are built as lists of words (Tcl_Obj) and run with
// Tcl_EvalObjv, so text typed by a user is always one word and never parsed
// as a script.

#include <tcl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vm {

class TclError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One word of a command.
class Word {
public:
    Word(const char* s);
    Word(const std::string& s);
    Word(int v);
    Word(double v);
    Word(Tcl_Obj* obj);  // takes a reference of its own
    Word(const Word& other);
    Word& operator=(const Word& other);
    ~Word();
    Tcl_Obj* obj() const { return obj_; }

private:
    Tcl_Obj* obj_;
};

// A Tcl list made of the given words, e.g. for a -command option.
Word list_of(std::initializer_list<Word> words);
Word list_of(const std::vector<Word>& words);

// True while the program's main window (or any Tk main window) exists.
bool main_window_exists();

class Tcl {
public:
    // Creates the interpreter and loads Tk. Throws TclError with Tk's own
    // message (for instance when there is no display).
    Tcl();
    ~Tcl();
    Tcl(const Tcl&) = delete;
    Tcl& operator=(const Tcl&) = delete;

    Tcl_Interp* interp() const { return interp_; }

    // Runs one command made of words; returns its result. Throws TclError.
    std::string run(const std::vector<Word>& words);
    std::string run(std::initializer_list<Word> words) { return run(std::vector<Word>(words)); }
    // As run, but a failure yields false and leaves `result` with the message.
    bool try_run(const std::vector<Word>& words, std::string* result = nullptr);

    // Runs a script written in this program's source, never one that holds
    // outside text.
    void eval_fixed(const char* script);

    void set_var(const std::string& name, const std::string& value);
    void set_var(const std::string& name, int value);
    // The variable's text; empty when it does not exist.
    std::string get_var(const std::string& name);
    // The variable as an integer; fallback when missing or not an integer.
    int get_int_var(const std::string& name, int fallback);

    // Registers a C++ callback as the Tcl command `name`. The callback gets
    // the words after the command name.
    using Callback = std::function<void(const std::vector<std::string>& args)>;
    void create_command(const std::string& name, Callback cb);

    // Keeps the named fonts loaded until the main window is destroyed. Tk
    // otherwise builds a font again each time the last widget using it lets
    // go of it (every widget first takes its default font, then the one it
    // is given), which makes up most of the cost of building the window.
    void keep_fonts(const std::vector<std::string>& names);

    // Shorthands for widget calls.
    void configure(const std::string& path, std::initializer_list<std::pair<const char*, Word>> options);
    std::string cget(const std::string& path, const char* option);
    bool exists(const std::string& path);

private:
    Tcl_Interp* interp_ = nullptr;
    std::vector<std::unique_ptr<Callback>> callbacks_;
};

}  // namespace vm
