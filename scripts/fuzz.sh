#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and fuzzes each in turn.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]      (default 60)
#   scripts/fuzz.sh 60       bounded run, for CI: about 1 minute per target after the build
#   scripts/fuzz.sh 3600     long run: an hour per target
#
# Each target starts from a fresh copy of its seed corpus fuzz/corpus/<x>/ (the committed
# corpus never grows) and first runs its large inputs once, which must stay within the time
# limit (the INI reader is linear in its input). Exits non-zero when any target crashes, leaks,
# runs out of memory or times out; the input that did it is kept under
# build-fuzz/artifacts/<target>/ and its path printed. Reproduce with
#   build-fuzz/fuzz/<target> <input>
# and turn it into a regression test of the normal test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS_PER_TARGET]" >&2
    exit 2
fi
build=$root/build-fuzz

# Target, then the longest input libFuzzer generates for it, in bytes.
targets=(
    "fuzz_ini_reader 16384" # a full configuration file is under 2 KB; room for long lines
    "fuzz_decoder 1024"     # one configuration image
    "fuzz_frame_parser 4096" # many passes of received bytes
)
timeout_seconds=10 # per input
rss_limit_mb=2048

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKORVA_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build"

# Inputs far larger than -max_len, each run once within large_timeout_seconds: with a quadratic
# step they would take hours. For the INI reader: a 1 MB value on a last line without a line
# end, 1 MB of lines ended by CR alone (one line to the reader), 1 MB of "[", a header padded
# with 1 MB of blanks, and 64K short key lines.
large_timeout_seconds=30
make_large_inputs() {
    local dir=$1 megabyte=1048576
    mkdir -p "$dir"
    case $2 in
    fuzz_ini_reader)
        { printf '[SIM]\nPin='; head -c $megabyte /dev/zero | tr '\0' 'x'; } >"$dir/long_value"
        printf '[SIM]\rPin=1234\rPhone1=48601234567\r%.0s' $(seq 32768) >"$dir/cr_only"
        head -c $megabyte /dev/zero | tr '\0' '[' >"$dir/brackets"
        { printf '['; head -c $megabyte /dev/zero | tr '\0' ' '; printf 'SIM]\n'; } >"$dir/header"
        { printf '[SIM]\n'; printf 'Phone9=x\n%.0s' $(seq 65536); } >"$dir/many_lines"
        ;;
    esac
}

failed=()
# Runs a target; on a finding, names the target and the input that caused it.
run_target() {
    local name=$1 log=$2
    shift 2
    if "$@" >"$log" 2>&1; then
        return 0
    fi
    tail -n 40 "$log"
    failed+=("$name")
    # A generated input is written out; a given file is named by the line that started it.
    sed -n -e 's/.*Test unit written to \(.*\)/input: \1/p' "$log" >&2
    grep -q 'Test unit written to' "$log" || grep 'Running: ' "$log" | tail -n 1 >&2
    return 1
}

for entry in "${targets[@]}"; do
    read -r target max_len <<<"$entry"
    binary=$build/fuzz/$target
    seeds=$root/fuzz/corpus/${target#fuzz_}
    work=$build/run/$target
    artifacts=$build/artifacts/$target/
    rm -rf "$work"
    mkdir -p "$work/corpus" "$artifacts"
    cp -r "$seeds/." "$work/corpus/"
    options=(-timeout=$timeout_seconds -rss_limit_mb=$rss_limit_mb -artifact_prefix="$artifacts")

    make_large_inputs "$work/large" "$target"
    if compgen -G "$work/large/*" >/dev/null; then
        echo "== $target: large inputs"
        if run_target "$target (large inputs)" "$work/large.log" "$binary" "${options[@]}" \
            -timeout=$large_timeout_seconds "$work/large"/*; then
            grep '^Executed' "$work/large.log"
        fi
    fi

    echo "== $target: ${seconds}s"
    if run_target "$target" "$work/fuzz.log" "$binary" "${options[@]}" -max_len="$max_len" \
        -max_total_time="$seconds" -print_final_stats=1 "$work/corpus"; then
        grep -E '^(Done|stat::peak_rss_mb)' "$work/fuzz.log"
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAIL: ${failed[*]}" >&2
    exit 1
fi
echo "PASS: every target ran ${seconds}s without a finding"
