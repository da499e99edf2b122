#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find vpn tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
if ! clang-format --dry-run --Werror "${files[@]}" 2> >(head -40 >&2); then
  echo "check_format: run clang-format -i on the files above"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
