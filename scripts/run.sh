#!/usr/bin/env bash
# Installs the build dependencies, builds, starts the stand-in backend with its demo data on
# 127.0.0.1:8787 and the client pointed at it. Closing the client stops the backend.
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-run}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_all -DHACCP_BUILD_TESTS=OFF -DHACCP_DEFAULT_SERVER_BASE=http://127.0.0.1:8787
"$BUILD/devserver/devserver" --port 8787 --data "$ROOT/devserver/demo_data.json" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT
"$BUILD/host/haccp" "$@"
