#!/usr/bin/env bash
# Installs the build dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test there: one build, every check. (The plain
# optimised build is the one ./scripts/run.sh makes.)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${BUILD_DIR:-$ROOT/build-test}"
install_packages
build_all -DHACCP_BUILD_TESTS=ON -DHACCP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DHACCP_LIGHT_DEBUG_INFO=ON -DHACCP_UNITY_BUILD=ON
(cd "$BUILD" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@")
# The Windows host program, cross-built and run under Wine against a stub application library.
"$ROOT/scripts/wine-check.sh"
