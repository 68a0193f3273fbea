#!/usr/bin/env bash
# Builds the Debian package in a configured and built folder and checks what it holds: the
# programs, the desktop entries, the icons, the AppStream metainfo, the udev rule, the man pages,
# korva-cli's bash completion, the copyright file and the changelog, each validated by its own
# tool; that the udev rule grants access to the KORVA cable and to no other device; the
# metainfo release and the changelog against the package version; the maintainer scripts; a
# Depends line naming libftdi1 and Qt 6; and lintian, Debian's package checker, reporting
# nothing, not even an informational tag, unless overridden with a reason.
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
    lintian:lintian
)
for entry in "${required_tools[@]}"; do
    if ! command -v "${entry%%:*}" >/dev/null; then
        echo "check-package: ${entry%%:*} is missing; install the package ${entry#*:}" >&2
        exit 2
    fi
done

app_id=org.korva.Configurator
station_id=org.korva.Station
programs=(usr/bin/korva-configurator usr/bin/korva-configurator-demo usr/bin/korva-cli
    usr/bin/korva-station)
desktop_entries=("usr/share/applications/$app_id.desktop" "usr/share/applications/$app_id.Demo.desktop"
    "usr/share/applications/$station_id.desktop")
icon_dir=usr/share/icons/hicolor/scalable/apps
icons=("$icon_dir/$app_id.svg" "$icon_dir/$station_id.svg")
metainfos=("usr/share/metainfo/$app_id.metainfo.xml" "usr/share/metainfo/$station_id.metainfo.xml")
udev_rule=usr/lib/udev/rules.d/70-korva-ftdi.rules
man_dir=usr/share/man/man1
man_pages=("$man_dir/korva-configurator.1.gz" "$man_dir/korva-cli.1.gz" "$man_dir/korva-station.1.gz")
demo_man_page=$man_dir/korva-configurator-demo.1.gz
completion=usr/share/bash-completion/completions/korva-cli
doc_dir=usr/share/doc/korva-configurator
changelog=$doc_dir/changelog.gz
data_files=("${desktop_entries[@]}" "${icons[@]}" "${metainfos[@]}" "$udev_rule"
    "${man_pages[@]}" "$demo_man_page" "$completion" "$doc_dir/copyright" "$changelog")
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
udev_pair='^[[:space:]]*([A-Z]+)(\{[^}"]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"(([^"\\]|\\.)*)"[[:space:]]*'

# Reads a rules file into udev_rule_lines (each rule's first line number) and udev_rule_pairs
# (each rule's pairs, one "KEY<tab>OP<tab>VALUE" line each, KEY with its {name}). Every rule line
# must be comma-separated KEY op "value" pairs with known keys and operators.
parse_udev_rules() {
    local file=$1 shown=$2 number=0 start line rest key pairs
    udev_rule_lines=()
    udev_rule_pairs=()
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        start=$number
        while [[ $line == *\\ ]] && IFS= read -r rest; do
            number=$((number + 1))
            line="${line%\\}$rest"
        done
        [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
        rest=$line
        pairs=
        while :; do
            if [[ ! $rest =~ $udev_pair ]]; then
                fail "$shown:$start: expected KEY op \"value\" at: $rest"
                break
            fi
            key=${BASH_REMATCH[1]}
            [[ $udev_keys == *" $key "* ]] || fail "$shown:$start: unknown key $key"
            pairs+="$key${BASH_REMATCH[2]}"$'\t'"${BASH_REMATCH[3]}"$'\t'"${BASH_REMATCH[4]}"$'\n'
            rest=${rest:${#BASH_REMATCH[0]}}
            [ -z "$rest" ] && break
            if [[ ! $rest =~ ^,[[:space:]]*[^[:space:]] ]]; then
                fail "$shown:$start: expected a comma and another pair at: $rest"
                break
            fi
            rest=${rest#,}
        done
        udev_rule_lines+=("$start")
        udev_rule_pairs+=("$pairs")
    done <"$file"
}

# What the rule grants, tried on devices as udev sees them on an "add" event: the KORVA cable's
# USB device and serial port must be granted exactly what the rule is for; an FTDI chip with
# another product string, a product string that only begins with KORVA and another vendor's
# chip calling itself KORVA must be granted nothing. Each case: the event's device (usb: the USB
# device; tty: the serial port the kernel makes of its first interface), the USB vendor id,
# product id and product string, every assignment the rules make to it (sorted), what it is.
udev_cases=(
    'usb|0403|6001|KORVA|ENV{ID_MM_DEVICE_IGNORE}="1"; GROUP="plugdev"; MODE="0660"; TAG+="uaccess"|the KORVA cable'
    'tty|0403|6001|KORVA|ENV{ID_MM_DEVICE_IGNORE}="1"|the KORVA cable'
    'usb|0403|6001|FT232R USB UART|nothing|another FTDI chip'
    'tty|0403|6001|FT232R USB UART|nothing|another FTDI chip'
    'usb|0403|6014|KORVA2|nothing|an FTDI chip whose product string only begins with KORVA'
    'usb|067b|2303|KORVA|nothing|another vendor'"'"'s chip calling itself KORVA'
)

# True when VALUE matches one of the |-separated shell patterns, as udev matches a value.
udev_value_matches() {
    local value=$1 pattern patterns
    IFS='|' read -r -a patterns <<<"$2"
    [ ${#patterns[@]} -eq 0 ] && patterns=("")
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        [[ $value == $pattern ]] && return 0
    done
    return 1
}

# True when the device's KEY on LEVEL matches (op ==) or does not match (op !=) the value. As in
# udev, an attribute the device does not have matches neither way; another absent key is empty.
udev_key_matches() {
    local level=$1 key=$2 op=$3 pattern=$4 value
    if [ -n "${device_keys["$level $key"]+set}" ]; then
        value=${device_keys["$level $key"]}
    elif [[ $key == ATTR\{* ]]; then
        return 1
    else
        value=
    fi
    if udev_value_matches "$value" "$pattern"; then [ "$op" = "==" ]; else [ "$op" = "!=" ]; fi
}

# Runs the parsed rules over the device in device_keys and prints what they assign to it, one
# assignment a line. device_keys holds "LEVEL KEY" -> value: level 0 is the device itself (with
# its ACTION and ENV), 1 its parent and so on up to device_depth; KEY is SUBSYSTEM, DRIVER,
# ATTR{name} or ENV{name}. Keys this check does not evaluate fail.
udev_assignments() {
    local rule key op value level own_key matched parents_ok pair parent_pairs
    for rule in "${!udev_rule_pairs[@]}"; do
        matched=1
        parent_pairs=()
        local assigned=()
        while IFS=$'\t' read -r key op value; do
            [ -z "$key" ] && continue
            case $op:$key in
            [=!]=:ACTION | [=!]=:SUBSYSTEM | [=!]=:KERNEL | [=!]=:DRIVER | [=!]=:ATTR\{*\} | [=!]=:ENV\{*\})
                udev_key_matches 0 "$key" "$op" "$value" || matched=0
                ;;
            [=!]=:SUBSYSTEMS | [=!]=:KERNELS | [=!]=:DRIVERS | [=!]=:ATTRS\{*\})
                parent_pairs+=("$key"$'\t'"$op"$'\t'"$value")
                ;;
            # Assignments that leave the order of the rules as it is.
            *=:TAG | *=:GROUP | *=:OWNER | *=:MODE | *=:ENV\{*\} | *=:SYMLINK | *=:RUN*)
                assigned+=("$key$op\"$value\"")
                ;;
            *)
                echo "udev rule line ${udev_rule_lines[$rule]}: cannot evaluate the key $key" >&2
                return 1
                ;;
            esac
        done <<<"${udev_rule_pairs[$rule]}"
        # Every parent key of a rule must match on one device: the device itself or a parent.
        if [ "$matched" -eq 1 ] && [ ${#parent_pairs[@]} -ne 0 ]; then
            parents_ok=0
            for ((level = 0; level <= device_depth; level++)); do
                parents_ok=1
                for pair in "${parent_pairs[@]}"; do
                    IFS=$'\t' read -r key op value <<<"$pair"
                    own_key=${key/#ATTRS/ATTR}
                    own_key=${own_key%S}
                    udev_key_matches "$level" "$own_key" "$op" "$value" || {
                        parents_ok=0
                        break
                    }
                done
                [ "$parents_ok" -eq 1 ] && break
            done
            matched=$parents_ok
        fi
        [ "$matched" -eq 1 ] || continue
        for pair in "${assigned[@]}"; do
            echo "$pair"
            # A later rule sees what an earlier one put in the environment.
            if [[ $pair =~ ^(ENV\{[^}]+\})=\"(.*)\"$ ]]; then
                device_keys["0 ${BASH_REMATCH[1]}"]=${BASH_REMATCH[2]}
            fi
        done
    done
    return 0
}

# Checks what the parsed rules grant the device of each of udev_cases.
check_udev_grants() {
    local shown=$1 case kind vendor product_id product expected name granted
    local -A device_keys
    local device_depth
    for case in "${udev_cases[@]}"; do
        IFS='|' read -r kind vendor product_id product expected name <<<"$case"
        # The USB device on its level of the event's device chain.
        local usb_level=0
        device_keys=(["0 ACTION"]=add)
        if [ "$kind" = tty ]; then
            usb_level=3
            device_keys+=(["0 SUBSYSTEM"]=tty ["1 SUBSYSTEM"]=usb-serial ["1 DRIVER"]=ftdi_sio
                ["2 SUBSYSTEM"]=usb ["2 DRIVER"]=ftdi_sio ["2 ATTR{bInterfaceNumber}"]=00)
        else
            device_keys+=(["0 ENV{DEVTYPE}"]=usb_device)
        fi
        device_keys+=(["$usb_level SUBSYSTEM"]=usb ["$usb_level DRIVER"]=usb
            ["$usb_level ATTR{idVendor}"]=$vendor ["$usb_level ATTR{idProduct}"]=$product_id
            ["$usb_level ATTR{product}"]=$product)
        device_depth=$usb_level
        name="$name, its $([ "$kind" = tty ] && echo "serial port" || echo "USB device")"
        if ! granted=$(udev_assignments | sort | paste -sd ';' | sed 's/;/; /g'); then
            fail "$shown: cannot be evaluated"
            return
        fi
        [ -n "$granted" ] || granted=nothing
        if [ "$granted" = "$expected" ]; then
            echo "ok: $shown grants $name: $granted"
        else
            fail "$shown grants $name: $granted (expected: $expected)"
        fi
    done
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

# AppStream: each metainfo file alone, then all together with the desktop entries they launch.
for metainfo in "${metainfos[@]}"; do
    [ -f "$root/$metainfo" ] || continue
    validate "appstreamcli validate $metainfo" appstreamcli validate --no-net "$root/$metainfo"
    while IFS= read -r launchable; do
        [ -f "$root/usr/share/applications/$launchable" ] ||
            fail "$metainfo: launchable $launchable is not in usr/share/applications"
    done < <(sed -n 's/.*<launchable type="desktop-id">\([^<]*\)<.*/\1/p' "$root/$metainfo")
done
validate "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$root"

# udev rule: udevadm verify where udev has it (systemd 253 and later), our own syntax check
# always, then what the rule grants to the KORVA cable and to devices that are not it.
if [ -f "$root/$udev_rule" ]; then
    if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
        validate "udevadm verify $udev_rule" udevadm verify "$root/$udev_rule"
    fi
    before=$problems
    parse_udev_rules "$root/$udev_rule" "$udev_rule"
    if [ "$problems" -eq "$before" ]; then
        echo "ok: udev rule syntax $udev_rule"
        check_udev_grants "$udev_rule"
    fi
fi

# The man pages with every groff warning on, and any warning counts; the demo's page is a link
# to the window's; the completion's syntax.
for page in "${man_pages[@]}"; do
    [ -f "$root/$page" ] || continue
    validate "groff -ww $page" bash -c '! zcat "$1" | groff -ww -man -z 2>&1 | grep .' _ "$root/$page"
done
[ "$(readlink "$root/$demo_man_page")" = korva-configurator.1.gz ] ||
    fail "$demo_man_page is not a link to korva-configurator.1.gz"
validate "bash -n $completion" bash -n "$root/$completion"

# Maintainer scripts: present, executable, valid sh.
for script in postinst postrm; do
    if [ -x "$control/$script" ]; then
        validate "sh -n $script" sh -n "$control/$script"
    else
        fail "maintainer script $script is missing or not executable"
    fi
done

# The newest release in each metainfo and the newest changelog entry are the package's version,
# of one date.
version=$(dpkg-deb -f "$deb" Version)
release=
release_date=
for metainfo in "${metainfos[@]}"; do
    [ -f "$root/$metainfo" ] || continue
    release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/$metainfo" | head -n 1)
    date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$root/$metainfo" | head -n 1)
    [ "$release" = "$version" ] ||
        fail "$metainfo: newest release '$release' is not the package version '$version'"
    [[ -z $release_date || $date == "$release_date" ]] ||
        fail "$metainfo: newest release's date $date is not the other metainfo's $release_date"
    release_date=$date
done
if [ -f "$root/$changelog" ]; then
    zcat "$root/$changelog" >"$scratch/changelog"
    entry_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1)
    [ "$entry_version" = "$version" ] ||
        fail "$changelog: newest entry '$entry_version' is not the package version '$version'"
    entry_date=$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" -S Date)" +%F 2>&1)
    [[ -z $release || $entry_date == "$release_date" ]] ||
        fail "$changelog: newest entry's date $entry_date is not the metainfo release's $release_date"
fi

# Dependencies computed by dpkg-shlibdeps from the programs.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libftdi1* ]] || fail "Depends does not name libftdi1"
[[ $depends == *libqt6* ]] || fail "Depends does not name the Qt 6 libraries"

# lintian, Debian's own package checker, with its informational tags shown: any tag it reports,
# at any level, is a failure. A tag may be overridden only in the package's overrides file, each
# override after a comment line saying why it is right for this package. As root it says that
# root is not recommended; that is no finding about the package.
overrides=usr/share/lintian/overrides/korva-configurator
if [ -f "$root/$overrides" ]; then
    reason=
    while IFS= read -r line; do
        case $line in
        '#'*) reason=$line ;;
        '') reason= ;;
        *)
            [ -n "$reason" ] || fail "$overrides: the override '$line' has no reason above it"
            reason=
            ;;
        esac
    done <"$root/$overrides"
fi
lintian_output=$(lintian --display-info --fail-on error,warning,info "$deb" 2>&1)
lintian_status=$?
lintian_output=$(grep -v '^running with root privileges is not recommended!$' <<<"$lintian_output")
if [ "$lintian_status" -ne 0 ] || [ -n "$lintian_output" ]; then
    echo "$lintian_output" >&2
    fail "lintian --display-info $deb"
else
    echo "ok: lintian --display-info reports nothing"
fi

if [ "$problems" -ne 0 ]; then
    echo "FAIL: $problems problem(s) with $deb" >&2
    exit 1
fi
echo "PASS: $deb holds the programs and their files, all valid; lintian reports nothing"
