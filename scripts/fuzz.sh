#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, "asan" preset) and runs each one for a
# bounded time: FUZZ_SECONDS per target (default 10), as many at once as there
# are cores. A crash fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
scripts/build.sh asan fuzzers
root=$PWD

# Runs one target in a scratch folder; its log is printed, and a mark left in
# $failures, only when it fails.
failures=$(mktemp -d)
run() {
  local fuzzer=$1 name=${1##*/fuzz_}
  local work corpus=() options=()
  work=$(mktemp -d)
  [[ -d fuzz/corpus/$name ]] && corpus=("$root/fuzz/corpus/$name")
  # Extra libFuzzer flags of the target, one or more a line; "#" starts a comment.
  [[ -f fuzz/$name.options ]] && read -ra options <<< "$(sed 's/#.*//' "fuzz/$name.options" | tr '\n' ' ')"
  [[ -f fuzz/$name.dict ]] && options+=("-dict=$root/fuzz/$name.dict")
  echo "fuzz_$name: ${seconds}s ${options[*]}"
  if ! (cd "$work" && "$root/$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "${options[@]}" "$work" \
    "${corpus[@]}" > "$work/log" 2>&1); then
    echo "fuzz_$name FAILED"
    tail -50 "$work/log"
    touch "$failures/$name"
  fi
  rm -rf "$work"
}

shopt -s nullglob
fuzzers=(build-asan/bin/fuzz_*)
slots=$(nproc)
for fuzzer in "${fuzzers[@]}"; do
  (($(jobs -rp | wc -l) < slots)) || wait -n || true
  run "$fuzzer" &
done
wait
failed=$(find "$failures" -type f | wc -l)
rm -rf "$failures"
echo "fuzz: $((${#fuzzers[@]} - failed)) passed, $failed failed"
((failed == 0))
