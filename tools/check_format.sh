#!/usr/bin/env bash
# Fails if a C/C++ source of the repo differs from what clang-format makes of it with the repo's .clang-format.
# Only files git tracks are checked, so build output never is; EXCLUDE lists tracked files that are not ours to
# format (git pathspecs). Usage: tools/check_format.sh [path ...]  (default: the whole repo).
set -uo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
# The built-in post-processing shaders are GLSL, whatever their include files are named.
EXCLUDE=(^renderer/postprocess/builtin/)

paths=("$@")
[ ${#paths[@]} -eq 0 ] && paths=(.)
mapfile -d '' files < <(git ls-files -z -- "${paths[@]}" | grep -zE '\.(c|cc|cpp|h|hpp|inc)$' |
    { if [ ${#EXCLUDE[@]} -gt 0 ]; then grep -zvE "$(IFS='|'; echo "${EXCLUDE[*]}")"; else cat; fi; })

# One clang-format run per batch of files; its messages start with the path of the file that differs.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\0' "${files[@]}" | xargs -0 -r -n 100 -P 2 "$format" --dry-run --Werror 2>"$log" >/dev/null
status=$?
mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' "$log" | cut -d: -f1 | sort -u)
if [ $status -ne 0 ] && [ ${#bad[@]} -eq 0 ]; then
    cat "$log"
    exit 1
fi
for f in "${bad[@]}"; do
    echo "not formatted: $f"
done
echo "format: ${#bad[@]} of ${#files[@]} files differ (fix with: $format -i FILE)"
[ ${#bad[@]} -eq 0 ]
