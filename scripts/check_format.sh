#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find vpn tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
# In batches of 100 files, on every core (one clang-format over all of them takes
# some seconds).
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 100 -P "$(nproc)" clang-format --dry-run --Werror 2> >(head -40 >&2); then
  echo "check_format: run clang-format -i on the files above"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
