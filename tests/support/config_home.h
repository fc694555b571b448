#pragma once
// A configuration home of a test's own: XDG_CONFIG_HOME points at a fresh
// directory for as long as the object lives, then the directory goes and the
// variable is put back. Port entries and the settings file live in it.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vm::test {

// Saves an environment variable and puts it back when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            old_ = v;
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh directory used as XDG_CONFIG_HOME for one test.
class TempConfigHome {
public:
    TempConfigHome() : guard_("XDG_CONFIG_HOME") {
        std::string templ = (std::filesystem::temp_directory_path() / "vm-config-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        root_ = templ;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~TempConfigHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    const std::string& root() const { return root_; }
    std::string program_dir() const { return root_ + "/velmora-monitor"; }
    std::string ports_dir() const { return program_dir() + "/ports"; }

    void make_ports_dir() const { std::filesystem::create_directories(ports_dir()); }

    // The ports entry `com` as a symlink to target (made whether target exists or not).
    void map_port(const std::string& com, const std::string& target) const {
        make_ports_dir();
        std::filesystem::create_symlink(target, ports_dir() + "/" + com);
    }

    std::string write_file(const std::string& relative, const std::string& text) const {
        const std::string path = root_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    EnvGuard guard_;
    std::string root_;
};

// A fresh directory used as XDG_DATA_HOME for one test, so that the tank
// table's journals a test writes or reads are its own, never another test's
// or the user's.
class TempDataHome {
public:
    TempDataHome() : guard_("XDG_DATA_HOME") {
        std::string templ = (std::filesystem::temp_directory_path() / "vm-data-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        root_ = templ;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    ~TempDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::string& root() const { return root_; }
    // Where the program keeps its tank tables' journals under this home.
    std::string tank_tables() const { return root_ + "/velmora-monitor/tank-tables"; }

private:
    EnvGuard guard_;
    std::string root_;
};

}  // namespace vm::test
