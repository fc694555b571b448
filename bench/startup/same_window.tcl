# A window like the program's: 550 x 565, a menu bar, a notebook of four tabs,
# and the same mix of widget classes as the program (passed as a list of class
# names and counts), with no theme of its own.
set counts [lindex $argv 0]
wm geometry . 550x565
wm title . "Velmora Monitor 6.2"
wm resizable . 0 0
. configure -background #f0fcfe
set made {TNotebook 1}
ttk::notebook .nb
place .nb -x 115 -y 95 -width 420 -height 440
set menus [expr {[dict exists $counts Menu] ? [dict get $counts Menu] : 1}]
menu .m -tearoff 0
for {set i 1} {$i < $menus} {incr i} {
    menu .m.m$i -tearoff 0
    .m add cascade -label "Menu $i" -menu .m.m$i
}
. configure -menu .m
dict set made Menu $menus
set frames [expr {[dict exists $counts Frame] ? [dict get $counts Frame] : 4}]
for {set k 1} {$k <= $frames} {incr k} {
    frame .nb.f$k -background white
    if {$k <= 4} { .nb add .nb.f$k -text "Tab $k" }
}
dict set made Frame $frames
set create {
    Label label Button button Entry entry Checkbutton checkbutton
    Radiobutton radiobutton Canvas canvas Listbox listbox Scrollbar scrollbar
    TCombobox ttk::combobox TProgressbar ttk::progressbar TEntry ttk::entry
    TButton ttk::button TLabel ttk::label TCheckbutton ttk::checkbutton
    TRadiobutton ttk::radiobutton TFrame ttk::frame Text text Scale scale
}
set i 0
dict for {class n} $counts {
    if {[dict exists $made $class]} continue
    if {![dict exists $create $class]} { error "no way to make a $class" }
    set cmd [dict get $create $class]
    for {set j 0} {$j < $n} {incr j} {
        incr i
        set w .nb.f[expr {$i % 4 + 1}].w$i
        $cmd $w
        place $w -x [expr {($i * 37) % 380}] -y [expr {($i * 23) % 380}]
    }
}
