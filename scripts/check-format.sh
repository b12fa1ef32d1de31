#!/usr/bin/env bash
# Fails when a source file of the tree does not follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$fmt" ] || { echo "clang-format not installed: not checked"; exit 0; }
git ls-files '*.cpp' '*.h' | grep -E '^(app|browse|formats|image|imageio|inforows|platform|tools|view|tests|fuzz|bench)/' |
  xargs "$fmt" --dry-run --Werror
