#!/usr/bin/env bash
# The screen gallery: runs the screen roads (one process through the main
# menu, zone1, the map, the camp, the town, the saves and the credits; two
# processes that make heroes, meet in the town, chat and trade) and writes a
# PNG of every screen they pass into a folder. The roads are the CI tests
# that measure these pictures; here they keep their pictures.
#
#   scripts/gallery.sh [FOLDER]     # default build/gallery
#   GALLERY_BUILD=build/test scripts/gallery.sh   # an existing test build instead of build/gallery-build
#   GALLERY_DOCS=1 scripts/gallery.sh              # also renew the README's pictures under docs/
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/gallery}")
build=${GALLERY_BUILD:-build/gallery-build}
if [ -z "${GALLERY_BUILD:-}" ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARYN_TESTS=ON >/dev/null
fi
cmake --build "$build" --target tessaryn mksample test_shell
rm -rf "$out"
mkdir -p "$out/small"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
export TESSARYN_GALLERY="$out" TESSARYN_GALLERY_SMALL="$out/small"
export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$(mktemp -d)}
status=0
(cd "$build" && ./test_shell --gtest_filter='SampleGameTest.TheRoadFrom*:SampleGameTest.TwoPlayersMeet*') || status=$?
count=$(find "$out" -maxdepth 1 -name '*.png' | wc -l)
echo "gallery: $count pictures in $out (half size in $out/small)"
[ "$status" -eq 0 ] || echo "gallery: a road's checks failed (exit $status); its pictures are still written"
if [ -n "${GALLERY_DOCS:-}" ]; then
  mkdir -p docs
  for name in road-01-main-menu road-03-zone1-new-game road-04-hero-statistics road-12-town host-10-exchange; do
    if [ -f "$out/small/$name.png" ]; then cp "$out/small/$name.png" "docs/$name.png"; else echo "gallery: no $name"; fi
  done
fi
exit "$status"
