#!/usr/bin/env bash
# Makes the Windows program's icon (host/win32/app_icon.ico: 16 to 256 pixels, 32 bits) from the
# application's mark as the library draws it. Run once after changing the mark; the .ico is
# committed. Needs the library built in build-test/ (or BUILD_DIR) and icoutils:
#   apt-get install icoutils
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-test}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

cmake --build "$BUILD" --target app
# The library may be sanitized: link the tool the same way.
SAN=""
grep -q 'HACCP_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" && SAN="-fsanitize=address,undefined"
g++ -std=c++20 -fPIC $SAN -I"$ROOT/app" $(pkg-config --cflags Qt6Widgets) \
  "$ROOT/host/win32/icon/render_mark.cpp" -o "$TMP/render_mark" \
  -L"$BUILD/app" -Wl,-rpath,"$BUILD/app" -lapp $(pkg-config --libs Qt6Widgets)
sizes=(16 24 32 48 64 128 256)
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$TMP/render_mark" "$TMP" "${sizes[@]}"
args=()
for s in "${sizes[@]}"; do
  # 256 pixels is stored as PNG, the smaller ones as plain bitmaps for older readers.
  if [ "$s" -eq 256 ]; then args+=(-r "$TMP/mark-$s.png"); else args+=("$TMP/mark-$s.png"); fi
done
icotool -c -o "$ROOT/host/win32/app_icon.ico" "${args[@]}"
icotool -l "$ROOT/host/win32/app_icon.ico"
