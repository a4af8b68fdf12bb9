#!/usr/bin/env bash
# Builds what changed and runs every test: unit tests, page tests in headless Chromium, and the
# program itself under Xvfb. Screenshots land in build/e2e-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Everything runs on a French desktop's locale (decimal comma), the program's default language:
# a test that passes only under "C" hides a fault users meet.
export LANG="${TARVIX_TEST_LANG:-fr_FR.UTF-8}"
unset LC_ALL LC_NUMERIC
if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure
