#!/usr/bin/env bash
# Builds what changed and runs every test: unit tests, page tests in headless Chromium, and the
# program itself under Xvfb. Screenshots land in build/e2e-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure
