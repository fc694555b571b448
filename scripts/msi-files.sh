#!/usr/bin/env bash
# msi-files.sh <folder>: writes to standard output the WiX fragment that
# installs every file under <folder> (the zip's velmora-monitor-<version>-win64
# folder) in the same layout under the installation folder, as the component
# group ProgramFiles. bin/ is the folder BINDIR and bin/velmora-monitor.exe is
# left out: desktop/velmora-monitor.wxs declares both, with the shortcut.
#
# Every folder also gets a component that removes it on uninstall, so nothing
# of ours stays under Program Files. Ids are made from the relative path, so
# the same file keeps its component from one version to the next. Sources are
# named $(var.StageDir)/<path>: wixl takes only paths relative to the folder
# it runs in, so the build defines StageDir as <folder> relative to that.
set -euo pipefail
export LC_ALL=C

root=${1:?usage: msi-files.sh <folder>}
root=$(cd "$root" && pwd)

hash_of() { printf '%s' "$1" | md5sum | cut -c1-32; }

# A fixed GUID for a folder's component, from its path (the file components
# get theirs from wixl, from the file's path).
guid_of() {
    local h
    h=$(printf 'velmora-monitor folder:%s' "$1" | md5sum | tr a-f A-F)
    printf '%s-%s-%s-%s-%s' "${h:0:8}" "${h:8:4}" "${h:12:4}" "${h:16:4}" "${h:20:12}"
}

xml_escape() {
    local s=$1
    s=${s//&/&amp;}
    s=${s//</&lt;}
    s=${s//>/&gt;}
    s=${s//\"/&quot;}
    printf '%s' "$s"
}

components=()

# emit_folder <relative path> <indent>: the folder's own component, its files,
# then its sub-folders.
emit_folder() {
    local rel=$1 pad=$2 entry name sub id
    id=$(hash_of "$rel")
    printf '%s<Component Id="c_%s" Guid="%s" Win64="yes">\n' "$pad" "$id" "$(guid_of "$rel")"
    printf '%s  <RemoveFolder Id="r_%s" On="uninstall"/>\n' "$pad" "$id"
    printf '%s</Component>\n' "$pad"
    components+=("c_$id")
    for entry in "$root/$rel"*; do
        [ -f "$entry" ] || continue
        sub=${entry#"$root/"}
        [ "$sub" = "bin/velmora-monitor.exe" ] && continue
        id=$(hash_of "$sub")
        printf '%s<Component Id="c_%s" Guid="*" Win64="yes">\n' "$pad" "$id"
        printf '%s  <File Id="f_%s" Source="$(var.StageDir)/%s" KeyPath="yes"/>\n' "$pad" "$id" "$(xml_escape "$sub")"
        printf '%s</Component>\n' "$pad"
        components+=("c_$id")
    done
    for entry in "$root/$rel"*; do
        [ -d "$entry" ] || continue
        sub=${entry#"$root/"}
        [ "$sub" = "bin" ] && continue
        name=${entry##*/}
        printf '%s<Directory Id="d_%s" Name="%s">\n' "$pad" "$(hash_of "$sub")" "$(xml_escape "$name")"
        emit_folder "$sub/" "$pad  "
        printf '%s</Directory>\n' "$pad"
    done
}

[ -f "$root/bin/velmora-monitor.exe" ] || { echo "msi-files.sh: no bin/velmora-monitor.exe in $root" >&2; exit 1; }
echo '<?xml version="1.0" encoding="utf-8"?>'
echo "<!-- Made by scripts/msi-files.sh from $(xml_escape "$root"). -->"
echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">'
echo '  <Fragment>'
echo '    <DirectoryRef Id="INSTALLDIR">'
emit_folder "" "      "
echo '    </DirectoryRef>'
echo '    <DirectoryRef Id="BINDIR">'
emit_folder "bin/" "      "
echo '    </DirectoryRef>'
echo '  </Fragment>'
echo '  <Fragment>'
echo '    <ComponentGroup Id="ProgramFiles">'
printf '      <ComponentRef Id="%s"/>\n' "${components[@]}"
echo '    </ComponentGroup>'
echo '  </Fragment>'
echo '</Wix>'
