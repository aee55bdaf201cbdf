#!/usr/bin/env bash
# Checks the tree's two standing rules before anything is built:
# - layers: no game folder but shell/ includes shell/ (the root main.cpp and the
#   tests, benchmarks and fuzz targets may), and foundation/ includes only
#   platform/ and foundation/;
# - format: every tracked C++ source is as clang-format (.clang-format) writes it.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

up=$(git grep -n '#include "shell/' -- '*.cpp' '*.h' ':!shell/**' ':!main.cpp' ':!tests/**' ':!bench/**' ':!fuzz/**' || true)
if [ -n "$up" ]; then
  echo "Includes of shell/ outside shell/ (shell/ is the top layer):"
  echo "$up"
  status=1
fi
low=$(git grep -n '#include "' -- foundation | grep -v '#include "\(platform\|foundation\)/' || true)
if [ -n "$low" ]; then
  echo "foundation/ includes only platform/ and foundation/:"
  echo "$low"
  status=1
fi
plat=$(git grep -n '#include "' -- platform | grep -v '#include "platform/' || true)
if [ -n "$plat" ]; then
  echo "platform/ includes no game header:"
  echo "$plat"
  status=1
fi

mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#sources[@]} -gt 0 ] && ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/check-tree-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/check-tree-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "Run: clang-format -i <file>"
  status=1
fi
rm -f /tmp/check-tree-format.$$
exit $status
