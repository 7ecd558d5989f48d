#!/usr/bin/env bash
# Installs the build dependencies, builds everything and runs every test; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests once more (skip that second
# pass with HACCP_SKIP_SANITIZE=1).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_all -DHACCP_BUILD_TESTS=ON
(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@")

if [ "${HACCP_SKIP_SANITIZE:-0}" != "1" ]; then
  SAN="${BUILD}-sanitize"
  cmake -S "$ROOT" -B "$SAN" -G Ninja -DHACCP_WERROR=ON -DHACCP_SANITIZE=ON -DHACCP_BUILD_TESTS=ON \
    -DCMAKE_BUILD_TYPE=Debug
  cmake --build "$SAN" --parallel
  (cd "$SAN" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@")
fi
