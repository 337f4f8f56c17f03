#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)"
if [ -x build/release/viewer/zoqshvue ]; then
  exec build/release/viewer/zoqshvue "$@"
fi
# Until the viewer exists, the converter (it prints its usage).
exec build/release/converter/QSH2TGA "$@"
