# A program's --help as a man page, for a build without help2man: the usage
# line is the synopsis, a line "Heading:" at the left margin a section (the
# sections man readers know by name) or a subsection, the rest kept as it is
# laid out. Variables: prog, name (what the program is), version.
function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.']/) s = "\\&" s
    return s
}
BEGIN {
    print ".TH \"" toupper(prog) "\" \"1\" \"\" \"" version "\" \"User Commands\""
    print ".SH NAME"
    print prog " \\- " name
}
NR == 1 && /^Usage: / {
    sub(/^Usage: /, "")
    print ".SH SYNOPSIS"
    print esc($0)
    print ".SH DESCRIPTION"
    print ".nf"
    next
}
/^[A-Z][^ ].*:$/ {
    heading = substr($0, 1, length($0) - 1)
    if (heading ~ /^(Options|Exit status|Environment|Files|Examples)$/) print ".SH \"" toupper(heading) "\""
    else print ".SS \"" esc(heading) "\""
    print ".nf"
    next
}
{ print esc($0) }
