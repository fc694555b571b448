// Every text of the window is whole on any display: the program fixes Tk's
// scaling at 96 dpi, so fonts in points get the pixel sizes the fixed layout
// was drawn for. Each text shown (indicator states, tab titles, the labels
// and buttons of the four tabs in every sensor layout and mode) is measured
// with its widget's font and must fit its widget's box, inside its tab and
// not covered by a widget stacked above it.
//
// ctest runs this program also on private displays of 75, 100 and 144 dpi
// (scripts/at-dpi.sh); VM_EXPECT_DPI names the density the display must
// report. With VM_SCREENSHOT_DIR set, each layout is also saved as a picture
// there (needs xwd and convert).

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/shell/main_window.h"
#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"
#include "ui/calibration/tank_table.h"
#include "protocol/block.h"
#include "sensor/remote_request.h"
#include "ui/service/service_names.h"
#include "ui/service/service_tab.h"
#include "ui/settings/form_names.h"
#include "ui/settings/settings_tab.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

// Tcl procedures of this test: each returns one line per text that does not fit.
constexpr const char* kMeasure = R"tcl(
namespace eval ::fit {}

# The width a widget asks for with no size of its own, for the part of its
# box that is not text (borders, padding, the indicator of a check box).
proc ::fit::natural_width {w} {
    set saved {}
    foreach opt {-width -height -wraplength} {
        if {![catch {$w cget $opt} v]} { lappend saved $opt $v; $w configure $opt 0 }
    }
    set natural [winfo reqwidth $w]
    $w configure {*}$saved
    return $natural
}

proc ::fit::misses_in {parent} {
    set out {}
    set kids [winfo children $parent]
    set pw [winfo width $parent]
    set ph [winfo height $parent]
    for {set i 0} {$i < [llength $kids]} {incr i} {
        set w [lindex $kids $i]
        if {![winfo ismapped $w]} continue
        if {[winfo class $w] ni {Label Button Checkbutton Radiobutton}} continue
        set text [$w cget -text]
        if {[string trim $text] eq ""} continue
        set font [$w cget -font]
        set lines [split $text \n]
        set tw 0
        foreach line $lines { set tw [expr {max($tw, [font measure $font $line])}] }
        set th [expr {[llength $lines] * [font metrics $font -linespace]}]
        set edge [expr {[$w cget -borderwidth] + [$w cget -highlightthickness]}]
        set indicator [expr {max(0, [natural_width $w] - $tw - 2 * ($edge + [$w cget -padx]))}]
        set x [winfo x $w]; set y [winfo y $w]
        set W [winfo width $w]; set H [winfo height $w]
        set innerW [expr {$W - 2 * $edge}]
        set innerH [expr {$H - 2 * $edge}]
        if {$indicator + $tw > $innerW || $th > $innerH} {
            lappend out "$w \"$text\": needs [expr {$indicator + $tw}]x$th, its box gives ${innerW}x$innerH"
            continue
        }
        # Where the text lies: centred with its indicator inside the box.
        set tx0 [expr {$x + $edge + ($innerW - $indicator - $tw) / 2.0 + $indicator}]
        set tx1 [expr {$tx0 + $tw}]
        set ty0 [expr {$y + $edge + ($innerH - $th) / 2.0}]
        set ty1 [expr {$ty0 + $th}]
        if {$tx0 < 0 || $ty0 < 0 || $tx1 > $pw || $ty1 > $ph} {
            lappend out "$w \"$text\": runs past the edge of $parent (${pw}x$ph)"
            continue
        }
        foreach o [lrange $kids [expr {$i + 1}] end] {
            if {![winfo ismapped $o]} continue
            set ox0 [winfo x $o]; set oy0 [winfo y $o]
            set ox1 [expr {$ox0 + [winfo width $o]}]; set oy1 [expr {$oy0 + [winfo height $o]}]
            if {$ox0 < $tx1 && $tx0 < $ox1 && $oy0 < $ty1 && $ty0 < $oy1} {
                lappend out "$w \"$text\": covered by $o"
            }
        }
    }
    return [join $out \n]
}

# Each tab's box, found by asking the notebook which tab lies under each
# pixel of its tab row, against its title, the style's padding and the tab's
# border; and no tab squeezed below its natural width.
proc ::fit::tab_misses {nb} {
    set out {}
    if {[winfo reqwidth $nb] > [winfo width $nb]} {
        lappend out "the tabs need [winfo reqwidth $nb] pixels, the notebook has [winfo width $nb]"
    }
    set font [ttk::style lookup TNotebook.Tab -font]
    set padx [lindex [ttk::style lookup TNotebook.Tab -padding] 0]
    set border [ttk::style lookup TNotebook.Tab -borderwidth {} 1]
    set y [expr {[font metrics $font -linespace] / 2 + $padx}]
    array set from {}
    array set to {}
    for {set x 0} {$x < [winfo width $nb]} {incr x} {
        set k [$nb identify tab $x $y]
        if {$k eq ""} continue
        if {![info exists from($k)]} { set from($k) $x }
        set to($k) $x
    }
    for {set k 0} {$k < [$nb index end]} {incr k} {
        set title [$nb tab $k -text]
        set need [expr {[font measure $font $title] + 2 * ($padx + $border)}]
        if {![info exists from($k)]} { lappend out "tab \"$title\" not shown"; continue }
        set have [expr {$to($k) - $from($k) + 1}]
        if {$need > $have} { lappend out "tab \"$title\": needs $need, has $have" }
    }
    return [join $out \n]
}
)tcl";

class TextsFit : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        tcl().eval_fixed(kMeasure);
    }

    // Shows the tab and lets the window settle before measuring.
    void show(const char* frame) {
        tcl().run({".nb", "select", frame});
        tcl().run({"update"});
    }

    std::string misses(const std::string& parent) { return tcl().run({"::fit::misses_in", parent}); }

    void save_picture(const std::string& name) {
        const char* dir = std::getenv("VM_SCREENSHOT_DIR");
        if (dir == nullptr || *dir == '\0') return;
        const std::string frame = tcl().run({"wm", "frame", "."});
        const std::string dpi = std::to_string(display_dpi());
        const std::string command = "xwd -silent -id " + frame + " | convert xwd:- '" + dir + "/" + dpi + "dpi-" +
                                    name + ".png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The density the X server reports ("resolution: 144x144 dots per
    // inch"); Tk's own view of the screen follows the scaling set here.
    static int display_dpi() {
        int dpi = 0;
        if (FILE* p = ::popen("xdpyinfo 2>/dev/null", "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p) != nullptr)
                if (std::sscanf(line, " resolution: %dx", &dpi) == 1) break;
            ::pclose(p);
        }
        return dpi;
    }
};

TEST_F(TextsFit, DisplayIsTheOneAskedForAndTheScalingIsFixedAt96Dpi) {
    if (const char* expected = std::getenv("VM_EXPECT_DPI")) {
        EXPECT_EQ(display_dpi(), std::atoi(expected));
    }
    // Tk keeps the screen's size in whole millimetres, so the scaling's digits
    // differ from one screen size to the next (1.3320 on 1280x1024); what the
    // user sees does not: 12 points are 16 pixels, as on a 96-dpi screen.
    EXPECT_EQ(tcl().run({"winfo", "pixels", ".", "12p"}), "16");
    EXPECT_EQ(tcl().run({"winfo", "pixels", ".", "72p"}), "96");
    EXPECT_EQ(tcl().run({"font", "metrics", "Arial 12", "-linespace"}),
              tcl().run({"font", "metrics", "Arial -16", "-linespace"}));
}

TEST_F(TextsFit, EveryTabTitleIsWhole) {
    tcl().run({"update"});
    EXPECT_EQ(tcl().run({"::fit::tab_misses", ".nb"}), "");
}

TEST_F(TextsFit, EveryStateOfTheIndicatorAndTheLeftPanel) {
    show(kTab1);
    EXPECT_EQ(misses("."), "") << "start-up";
    for (int state = 1; state <= 14; ++state) {
        infwin(*app, static_cast<Indicator>(state));
        tcl().run({"update"});
        EXPECT_EQ(misses("."), "") << "state " << state;
    }
    save_picture("panel");
}

TEST_F(TextsFit, EveryLabelAndButtonOfTheTabsInEachLayoutAndMode) {
    struct Layout {
        const char* name;
        const char* frame;
        std::function<void()> set_up;
    };
    auto kind = [this](SensorKind k) {
        {
            std::lock_guard<std::mutex> g(app->st.lock);
            app->st.sensorKind = k;
        }
        changeintrf(*app);
    };
    auto output = [this](const char* type) {
        tcl().set_var(form::varTypeA, type);
        chengeTypeA(*app);
    };
    auto remote = [this](int on, const std::string& type) {
        tcl().set_var(service::VarDistance, on);
        ChangeF4(*app);
        tcl().set_var(service::Zapr, type);
        ChengeTypeZapr(*app);
    };
    std::vector<Layout> layouts = {
        {"settings-addressed", kTab1, [&] { kind(SensorKind::Addressed); }},
        {"settings-digital", kTab1, [&] { kind(SensorKind::BlockDigital); }},
        {"settings-analogue", kTab1, [&] { kind(SensorKind::BlockAnalog); output(kAnalogOutput); }},
        {"settings-frequency", kTab1, [&] { kind(SensorKind::BlockAnalog); output(kFrequencyOutput); }},
        {"calibration", kTab2, [] {}},
        {"calibration-edit", kTab2, [&] { invoke(kEditCheckbutton); }},
        {"tank-table", kTab3, [] {}},
        {"tank-table-started", kTab3,
         [&] {
             {
                 std::lock_guard<std::mutex> g(app->st.lock);
                 app->st.sensorKind = SensorKind::BlockDigital;
                 app->st.level = 1234;
             }
             tcl().set_var(form::varMaxD, "4095");
             tcl().set_var(kValuePortion, "10");
             // Rows are added only while a sensor is linked.
             app->link.make();
             invoke(kBtnPortion);
             invoke(kBtnPortion);
             app->link.take_down();
             EXPECT_EQ(text(kBtnPortion), "Добавить");
             tcl().configure(".nb.f3.textN", {{"-text", "Hz"}});
         }},
        {"service", kTab4, [&] { remote(0, ""); }},
    };
    for (std::size_t k = 0; k < kRequestTypeTexts.size(); ++k)
        layouts.push_back({"", kTab4, [&, k] { remote(1, kRequestTypeTexts[k]); }});
    int remoteType = 0;
    for (const Layout& l : layouts) {
        const std::string name = *l.name ? l.name : "service-remote-" + std::to_string(++remoteType);
        SCOPED_TRACE(name);
        l.set_up();
        show(l.frame);
        EXPECT_EQ(misses(l.frame), "");
        save_picture(name);
    }
}

}  // namespace
}  // namespace vm::test
