#pragma once
// The whole window with the Service tab, in a configuration home of its own
// (port entries, an optional settings file), with a simulated sensor on a
// pseudo-terminal and records of what the status label and the level bar
// were set to.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/main_window.h"
#include "ui/shell/window_names.h"
#include "ui/service/service_names.h"
#include "ui/service/service_tab.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "support/ui_fixture.h"

namespace vm::test {

inline constexpr const char* kSimPort = "COM3";
inline constexpr const char* kRestorePasswordDefault = "47193528";

class ServiceTab : public UiFixture {
protected:
    void SetUp() override {
        home_.emplace();
        // An existing ports directory is the whole map: only simulated ports exist.
        home_->make_ports_dir();
        if (const std::string text = settings_file(); !text.empty())
            home_->write_file("velmora-monitor/settings.conf", text);
        UiFixture::SetUp();
        app->poll_pause = std::chrono::milliseconds(20);
        tcl().run({".nb", "select", kTab4});
        pump();
    }

    void TearDown() override {
        UiFixture::TearDown();
        if (sim) sim->stop();
        home_.reset();
    }

    // The text of the settings file written before the program starts; none when empty.
    virtual std::string settings_file() const { return ""; }

    void start_sim(sim::Kind kind, const std::vector<std::string>& faults = {}) {
        sim::Options o;
        o.kind = kind;
        o.port_name = kSimPort;
        sim = std::make_unique<sim::Simulator>(o);
        ASSERT_EQ(sim->start(), "");
        for (const std::string& f : faults) {
            std::string error;
            ASSERT_TRUE(sim->inject(f, &error)) << error;
        }
    }

    void type_into(const std::string& entry, const std::string& text) {
        tcl().run({entry, "delete", 0, "end"});
        tcl().run({entry, "insert", 0, text});
    }

    // Every text the status label gets from now on, each change once.
    void record_status_texts() {
        tcl().create_command("::test::status_set", [this](const std::vector<std::string>&) {
            const std::string t = text(".textConnect");
            if (status_texts.empty() || status_texts.back() != t) status_texts.push_back(t);
        });
        tcl().run({"trace", "add", "execution", ".textConnect", "leave", "::test::status_set"});
    }

    // Every value the level bar's variable gets from now on.
    void record_bar_values() {
        tcl().create_command("::test::bar_set", [this](const std::vector<std::string>&) {
            double v = 0;
            Tcl_Obj* obj = Tcl_GetVar2Ex(tcl().interp(), kValueP, nullptr, TCL_GLOBAL_ONLY);
            if (obj != nullptr && Tcl_GetDoubleFromObj(nullptr, obj, &v) == TCL_OK) bar_values.push_back(v);
        });
        tcl().run({"trace", "add", "variable", kValueP, "write", "::test::bar_set"});
    }

    // Presses "Восстановить ПО" with the port list refreshed and the password typed.
    void start_restore(const std::string& password = kRestorePasswordDefault) {
        invoke(kBtnRefreshPorts);
        ASSERT_EQ(var(service::comFWUP), kSimPort);
        type_into(kPasswordEntry, password);
        invoke(kBtnInstallFrimware);
    }

    // Waits until the firmware thread has let the port go, then applies every
    // widget change it handed over before that.
    bool restore_over(int limit_ms = 30000) {
        const bool over = wait_until([&] { return !app->link.restoring(); }, limit_ms);
        pump();
        return over;
    }

    std::unique_ptr<sim::Simulator> sim;
    std::vector<std::string> status_texts;
    std::vector<double> bar_values;

private:
    std::optional<TempConfigHome> home_;
};

// Status texts as the label shows them.
inline const std::string kState1 = "нет подключения";
inline const std::string kState2 = "Подключен";
inline const std::string kState4 = "Некорректный\nпараметр";
inline const std::string kState7 = "Переподключите\nустройство";
inline const std::string kState8 = "Ожидайте";
inline const std::string kState9 = "Ошибка";
inline const std::string kState11 = "Отключите\nустройство";
inline const std::string kState12 = "Некорректный\nпароль";
inline const std::string kState13 = "Нет доступных\nCOM портов";

}  // namespace vm::test
