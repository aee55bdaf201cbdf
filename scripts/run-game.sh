#!/usr/bin/env bash
# Installs what is missing, builds a release and runs the game from its work folder.
# Without a display (no X or Wayland server) the game draws offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARYN_TESTS=OFF >/dev/null
cmake --build build/release
if [ -z "${SDL_VIDEODRIVER:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-game: no display found; running with SDL's offscreen video driver (nothing is shown; Ctrl+C quits)."
  export SDL_VIDEODRIVER=offscreen
fi
if [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -e /dev/snd ]; then
  echo "run-game: no sound card found; using SDL's dummy audio driver."
  export SDL_AUDIODRIVER=dummy
fi
# Installation: the game refuses to start until its product key is in the settings store.
build/release/regkey create "Software\\Keldrin Interactive\\Tessaryn Add-on"
# The installer's choice of shadows (the game's own default is none); a
# player's choice in the options is kept.
build/release/regkey default "Software\\Keldrin Interactive\\Tessaryn Add-on\\Shadow Settings" ShadowQuality 1
# The sample's zones are 96 units across: the zone's border fades over 8
# units, not the game's 32, which would leave only their middle lit.
build/release/regkey default "Software\\Keldrin Interactive\\Tessaryn Add-on\\Terrain Settings" BorderFogDistance 8.0
# The sample content, written again when it is missing or older than its
# builder (the builder writes the rule archive last).
if [ ! -f build/game/res/database.res ] || [ build/game/res/database.res -ot build/release/mksample ]; then
  build/release/mksample build/game
fi
cd build/game
echo "run-game: starting build/release/tessaryn $* in build/game"
exec ../release/tessaryn "$@"
