#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, "fuzz" preset) and runs each one for a
# bounded time: FUZZ_SECONDS per target (default 10). A crash fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
scripts/build.sh fuzz fuzzers

shopt -s nullglob
passed=0
for fuzzer in build-fuzz/bin/fuzz_*; do
  name=${fuzzer##*/fuzz_}
  work=$(mktemp -d)
  corpus=()
  [[ -d fuzz/corpus/$name ]] && corpus=("fuzz/corpus/$name")
  # Extra libFuzzer flags of the target, one or more a line; "#" starts a comment.
  options=()
  [[ -f fuzz/$name.options ]] && read -ra options <<< "$(sed 's/#.*//' "fuzz/$name.options" | tr '\n' ' ')"
  echo "fuzz_$name: ${seconds}s ${options[*]}"
  (cd "$work" && "$OLDPWD/$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "${options[@]}" "$work" \
    "${corpus[@]/#/$OLDPWD/}" > "$work/log" 2>&1) || { tail -50 "$work/log"; exit 1; }
  rm -rf "$work"
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
