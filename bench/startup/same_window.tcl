# A window like the program's: 550 x 565, a notebook of four tabs, and as many
# widgets in all as the program has (passed as the first argument).
set total [lindex $argv 0]
wm geometry . 550x565
wm title . "Velmora Monitor 6.2"
wm resizable . 0 0
menu .m -tearoff 0
menu .m.a -tearoff 0
.m add cascade -label "Настройка" -menu .m.a
. configure -menu .m -background #f0fcfe
ttk::notebook .nb
place .nb -x 115 -y 95 -width 420 -height 440
foreach k {1 2 3 4} {
    frame .nb.f$k -background white
    .nb add .nb.f$k -text "Tab $k"
}
# ".", the two menus, the notebook and its frames are 8 widgets already.
for {set i 8} {$i < $total} {incr i} {
    set f .nb.f[expr {$i % 4 + 1}]
    label $f.w$i -text "Label $i" -font {Arial 12}
    place $f.w$i -x [expr {($i * 37) % 380}] -y [expr {($i * 23) % 380}]
}
