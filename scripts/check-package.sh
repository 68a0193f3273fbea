#!/usr/bin/env bash
# Builds the Debian package in a configured and built folder and checks what it holds: the
# programs, the desktop entries, the icon, the AppStream metainfo, the udev rule, korva-cli's
# man page and bash completion, each
# validated by its own tool, the metainfo release against the package version, the maintainer
# scripts, and a Depends line naming libftdi1 and Qt 6.
# Usage: scripts/check-package.sh BUILD_DIR      (exit status 0 only when everything holds)
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || {
    echo "check-package: no build folder $1" >&2
    exit 2
}
if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "check-package: $build holds no CPackConfig.cmake; configure and build it first" >&2
    exit 2
fi

# Tool, then the Debian package that provides it.
required_tools=(
    cpack:cmake
    dpkg-deb:dpkg
    dpkg-shlibdeps:dpkg-dev
    desktop-file-validate:desktop-file-utils
    appstreamcli:appstream
    groff:groff-base
)
for entry in "${required_tools[@]}"; do
    if ! command -v "${entry%%:*}" >/dev/null; then
        echo "check-package: ${entry%%:*} is missing; install the package ${entry#*:}" >&2
        exit 2
    fi
done

app_id=org.korva.Configurator
programs=(usr/bin/korva-configurator usr/bin/korva-configurator-demo usr/bin/korva-cli)
desktop_entries=("usr/share/applications/$app_id.desktop" "usr/share/applications/$app_id.Demo.desktop")
icon_dir=usr/share/icons/hicolor/scalable/apps
metainfo=usr/share/metainfo/$app_id.metainfo.xml
udev_rule=usr/lib/udev/rules.d/70-korva-ftdi.rules
man_page=usr/share/man/man1/korva-cli.1
completion=usr/share/bash-completion/completions/korva-cli
data_files=("${desktop_entries[@]}" "$icon_dir/$app_id.svg" "$metainfo" "$udev_rule" "$man_page"
    "$completion")
expected_files=("${programs[@]}" "${data_files[@]}")

problems=0
fail() {
    echo "FAIL: $*" >&2
    problems=$((problems + 1))
}

# Runs a validator; its output is shown, and a non-zero status counts as a failure.
validate() {
    local what=$1 output
    shift
    if output=$("$@" 2>&1); then
        [ -n "$output" ] && echo "$output"
        echo "ok: $what"
    else
        echo "$output" >&2
        fail "$what"
    fi
}

# The keys udev knows; a misspelt key would make a rule that silently never matches.
udev_keys=" ACTION DEVPATH KERNEL KERNELS NAME SYMLINK SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTR ATTRS "
udev_keys+="SYSCTL ENV CONST TAG TAGS TEST PROGRAM RESULT OWNER GROUP MODE SECLABEL RUN LABEL GOTO "
udev_keys+="IMPORT OPTIONS "
udev_pair='^[[:space:]]*([A-Z]+)(\{[^}"]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"([^"\\]|\\.)*"[[:space:]]*'

# Every rule line must be comma-separated KEY op "value" pairs with known keys and operators.
check_udev_syntax() {
    local file=$1 shown=$2 number=0 start line rest key
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        start=$number
        while [[ $line == *\\ ]] && IFS= read -r rest; do
            number=$((number + 1))
            line="${line%\\}$rest"
        done
        [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
        rest=$line
        while :; do
            if [[ ! $rest =~ $udev_pair ]]; then
                fail "$shown:$start: expected KEY op \"value\" at: $rest"
                break
            fi
            key=${BASH_REMATCH[1]}
            [[ $udev_keys == *" $key "* ]] || fail "$shown:$start: unknown key $key"
            rest=${rest:${#BASH_REMATCH[0]}}
            [ -z "$rest" ] && break
            if [[ ! $rest =~ ^,[[:space:]]*[^[:space:]] ]]; then
                fail "$shown:$start: expected a comma and another pair at: $rest"
                break
            fi
            rest=${rest#,}
        done
    done <"$file"
}

# Build the package where cpack puts it by default: the build folder.
if ! cpack_log=$(cd "$build" && cpack -G DEB 2>&1); then
    echo "$cpack_log" >&2
    echo "FAIL: cpack -G DEB failed in $build" >&2
    exit 1
fi
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$cpack_log")
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "$cpack_log" >&2
    echo "FAIL: cpack named no .deb it generated" >&2
    exit 1
fi
echo "package: $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
control=$scratch/control
if ! dpkg-deb -x "$deb" "$root" || ! dpkg-deb -e "$deb" "$control"; then
    echo "FAIL: dpkg-deb cannot unpack $deb" >&2
    exit 1
fi

# Contents: exactly the expected files, the programs executable.
for program in "${programs[@]}"; do
    [[ -f $root/$program && -x $root/$program ]] ||
        fail "$program is missing from the package (is its target built?)"
done
for file in "${data_files[@]}"; do
    [ -f "$root/$file" ] || fail "$file is missing from the package"
done
while IFS= read -r file; do
    [[ " ${expected_files[*]} " == *" $file "* ]] || fail "unexpected file in the package: $file"
done < <(cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | sort)

# Desktop entries: valid, and naming a program and an icon that the package holds.
for entry in "${desktop_entries[@]}"; do
    [ -f "$root/$entry" ] || continue
    validate "desktop-file-validate $entry" desktop-file-validate "$root/$entry"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/$entry")
    [[ -n $exec_program && -x $root/usr/bin/$exec_program ]] ||
        fail "$entry: Exec program '$exec_program' is not in usr/bin of the package"
    icon=$(sed -n 's/^Icon=//p' "$root/$entry")
    [ -f "$root/$icon_dir/$icon.svg" ] || fail "$entry: icon '$icon' is not in $icon_dir"
done

# AppStream: the metainfo file alone, then together with the desktop entries it launches.
if [ -f "$root/$metainfo" ]; then
    validate "appstreamcli validate $metainfo" appstreamcli validate --no-net "$root/$metainfo"
    validate "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$root"
    while IFS= read -r launchable; do
        [ -f "$root/usr/share/applications/$launchable" ] ||
            fail "$metainfo: launchable $launchable is not in usr/share/applications"
    done < <(sed -n 's/.*<launchable type="desktop-id">\([^<]*\)<.*/\1/p' "$root/$metainfo")
fi

# udev rule: udevadm verify where udev has it (systemd 253 and later), our own syntax check always.
if [ -f "$root/$udev_rule" ]; then
    if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
        validate "udevadm verify $udev_rule" udevadm verify "$root/$udev_rule"
    fi
    before=$problems
    check_udev_syntax "$root/$udev_rule" "$udev_rule"
    [ "$problems" -eq "$before" ] && echo "ok: udev rule syntax $udev_rule"
fi

# The man page with every groff warning on, and any warning counts; the completion's syntax.
validate "groff -ww $man_page" bash -c '! groff -ww -man -z "$1" 2>&1 | grep .' _ "$root/$man_page"
validate "bash -n $completion" bash -n "$root/$completion"

# Maintainer scripts: present, executable, valid sh.
for script in postinst postrm; do
    if [ -x "$control/$script" ]; then
        validate "sh -n $script" sh -n "$control/$script"
    else
        fail "maintainer script $script is missing or not executable"
    fi
done

# The newest release in the metainfo is the package's version.
version=$(dpkg-deb -f "$deb" Version)
if [ -f "$root/$metainfo" ]; then
    release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/$metainfo" | head -n 1)
    [ "$release" = "$version" ] ||
        fail "$metainfo: newest release '$release' is not the package version '$version'"
fi

# Dependencies computed by dpkg-shlibdeps from the programs.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libftdi1* ]] || fail "Depends does not name libftdi1"
[[ $depends == *libqt6* ]] || fail "Depends does not name the Qt 6 libraries"

if [ "$problems" -ne 0 ]; then
    echo "FAIL: $problems problem(s) with $deb" >&2
    exit 1
fi
echo "PASS: $deb holds both programs, desktop entries, icon, metainfo and udev rule, all valid"
