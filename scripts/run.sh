#!/usr/bin/env bash
# Zelbrun's main job: installs what is missing and builds the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELBRUN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target zelbrun
echo "Built build/release/src/app/zelbrun"
