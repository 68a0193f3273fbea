#!/usr/bin/env bash
# Builds the whole project and runs the whole test suite under the sanitizers: AddressSanitizer
# with UndefinedBehaviorSanitizer in build-asan/, ThreadSanitizer in build-tsan/. Any report
# fails the test that caused it. Qt tests run offscreen; the package check is left out.
#
# Usage: scripts/test-sanitizers.sh [address|thread]...      (default: both, in that order)
# Exits non-zero when a build or a test fails in any of them; all are run regardless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 0 ] && set -- address thread

export QT_QPA_PLATFORM=offscreen
# A report aborts the process, which fails its test; halt_on_error stops at the first one.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp
# A sanitizer's abort is reported by the sanitizer itself; QtTest's debugger-driven stack dump
# would only stall under it.
export QTEST_DISABLE_STACK_DUMP=1

failed=()
for sanitizer in "$@"; do
    case $sanitizer in
    address) build=$root/build-asan ;;
    thread) build=$root/build-tsan ;;
    *)
        echo "usage: $0 [address|thread]..." >&2
        exit 2
        ;;
    esac
    echo "== $sanitizer: build in $build"
    # Light optimisation and line tables keep the builds quick and the reports readable; the
    # benchmark is not built here.
    if ! BUILD_DIR=$build "$root/scripts/build.sh" -DKORVA_SANITIZE="$sanitizer" \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKORVA_BENCH=OFF; then
        failed+=("$sanitizer (build)")
        continue
    fi
    echo "== $sanitizer: tests"
    if ! (cd "$build" && ctest --output-on-failure -j2 --timeout 600 -LE package); then
        failed+=("$sanitizer (tests)")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAIL: ${failed[*]}" >&2
    exit 1
fi
echo "PASS: every test passed under: $*"
