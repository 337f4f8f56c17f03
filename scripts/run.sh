#!/usr/bin/env bash
# Installs what is missing, builds the viewer (with the converter it carries), and starts it.
# The viewer keeps its working files and settings ("zoqshcnv.exe", "zoqsh2.tga", "zoQSHvue.INI")
# in its own folder, build/release/viewer/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target zoqshvue
exec build/release/viewer/zoqshvue "$@"
