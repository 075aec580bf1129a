#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts the viewer.
# With no file arguments the viewer opens the bundled sample star field.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target nubila nubila-cli
exec "$root/build/src/nubila" "$@"
