#!/usr/bin/env bash
# Checks that every C++ source file in the repository matches the committed .clang-format.
# Lists the files that do not and exits non-zero; `clang-format -i FILE` fixes one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
unformatted=()
while IFS= read -r -d '' file; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not formatted as .clang-format says:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "Every source file matches .clang-format."
