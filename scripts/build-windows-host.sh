#!/usr/bin/env bash
# Cross-builds the Windows host (haccp.exe) with mingw-w64, with the test doubles the Wine check
# runs it against: the stub data\app.so, fakes\dwmapi.dll and host_tests.exe.
#   scripts/build-windows-host.sh [build folder, default build-win32]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
OUT="${1:-$ROOT/build-win32}"
install_packages "$ROOT/scripts/packages-windows-host.txt"
cmake -S "$ROOT/host/win32" -B "$OUT" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/host/win32/toolchain-mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DHACCP_HOST_TEST_DOUBLES=ON >/dev/null
cmake --build "$OUT" --parallel "${HACCP_HOST_JOBS:-2}"
