#!/usr/bin/env bash
# Checks the Windows host program under Wine: cross-builds haccp.exe with the stub application
# library, a fake dwmapi.dll and host_tests.exe, makes a fresh Wine prefix that fetches nothing,
# runs each case on its own virtual display and reads the results from the stub's log and the
# exit codes. Ends with "N passed, N failed"; exits non-zero when a case failed.
# Not checkable here (checked by a person on Windows): the console and the Qt engine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
started=$(date +%s)

install_packages "$ROOT/scripts/packages-windows-host.txt"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/wine-check.XXXXXX")"
export WINEPREFIX="$WORK/prefix"
export WINEARCH=win64
# No Mono or Gecko download at the first boot, no menu entries in $HOME, our dwmapi.dll first.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;dwmapi=n,b"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
check() { # check <name> <command...>: one case, counted
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

echo "wine-check: building"
HACCP_HOST_JOBS="${HACCP_HOST_JOBS:-2}" "$ROOT/scripts/build-windows-host.sh" "$WORK/build" >"$WORK/build.log" 2>&1 || {
  cat "$WORK/build.log"
  echo "wine-check: the cross-build failed"
  exit 1
}

echo "wine-check: making a fresh Wine prefix"
timeout -k 10 300 sh -c 'wineboot -i && wineserver -w' >"$WORK/wineboot.log" 2>&1 || {
  cat "$WORK/wineboot.log"
  echo "wine-check: wineboot failed"
  exit 1
}
cat >"$WORK/settings.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize]
"AppsUseLightTheme"=dword:00000000
EOF
timeout -k 10 120 sh -c 'wine reg import "$1" && wineserver -w' sh "$WORK/settings.reg" >/dev/null 2>&1 || {
  echo "wine-check: the registry settings could not be written"
  exit 1
}

# The installed layout: the program, data\app.so beside it, and the fake dwmapi.dll.
APP="$WORK/app"
mkdir -p "$APP/data" "$WORK/logs" "$WORK/elsewhere/data" "$WORK/nolib"
cp "$WORK/build/haccp.exe" "$WORK/build/host_tests.exe" "$WORK/build/fakes/dwmapi.dll" "$APP/"
cp "$WORK/build/data/app.so" "$APP/data/"
# A folder holding a library of the same name; started from there, it must never load.
cp "$WORK/build/data/app.so" "$WORK/elsewhere/data/app.so"
cp "$WORK/build/haccp.exe" "$WORK/build/fakes/dwmapi.dll" "$WORK/nolib/"

# run <case> <folder to start in> <program> [arguments...]: runs a Windows program on a display
# of its own with the stub's log in logs/<case>.log; sets RC (124 or more: it hung or crashed).
RC=0
run() {
  local name="$1" folder="$2" program="$3"
  shift 3
  local log="$WORK/logs/$name.log" attempt
  : >"$log"
  for attempt in 1 2 3; do
    RC=0
    # A random first display number keeps parallel checks apart; -a moves on when it is taken.
    (cd "$folder" && HACCP_STUB_LOG="Z:$log" timeout -k 10 120 \
      xvfb-run -a -n $((100 + RANDOM % 800)) -s '-screen 0 2560x1600x24 -nolisten tcp' \
      sh -c 'wine "$0" "$@"; rc=$?; wineserver -w; exit $rc' "$program" "$@") \
      >"$WORK/logs/$name.out" 2>"$WORK/logs/$name.err" || RC=$?
    grep -q 'Xvfb failed to start' "$WORK/logs/$name.err" || break
    : >"$log"
  done
  if [ "$RC" -ge 124 ]; then
    timeout 30 wineserver -k >/dev/null 2>&1 || true
  fi
}

has() { grep -qxF -- "$2" "$WORK/logs/$1.log"; }
lacks() { ! grep -qF -- "$2" "$WORK/logs/$1.log"; }
rc_is() { [ "$RC" -eq "$1" ]; }
ordered() { # ordered <case> <line>...: the lines appear in this order (others may come between)
  local name="$1"
  shift
  local pattern
  pattern="$(printf '%s\n' "$@")"
  [ "$(grep -xF -- "$pattern" "$WORK/logs/$name.log")" = "$pattern" ]
}
view_fills_client() { # the view was made at the client area's size
  local view client
  view="$(sed -n 's/^view-create width=\([0-9]*\) height=\([0-9]*\)$/\1,\2/p' "$WORK/logs/$1.log")"
  client="$(sed -n 's/^first-frame rect=[-0-9,]* client=\([0-9]*,[0-9]*\) .*/\1/p' "$WORK/logs/$1.log")"
  [ -n "$view" ] && [ "$view" = "$client" ]
}
count() { grep -cF -- "$2" "$WORK/logs/$1.log" || true; }
REGISTRARS=(
  "registrar AppLinksPlugin" "registrar AudioPlayerPlugin" "registrar BluetoothLePlugin"
  "registrar FileSelectorPlugin" "registrar FirebaseCorePlugin" "registrar PermissionsPlugin"
  "registrar SpeechRecognitionPlugin" "registrar UrlLauncherPlugin"
)

echo "wine-check: running the cases"

# No data\app.so beside the program, started from a folder that holds one: exit 1 before any
# window exists (with the dark setting on, a window would have asked the fake dwmapi for its
# theme), and the library of the working folder is never taken instead.
run nolib "$WORK/elsewhere" "$WORK/nolib/haccp.exe"
check "no data\\app.so: exit 1" rc_is 1
check "no data\\app.so: no window made" lacks nolib "dwm "
check "no data\\app.so: the working folder's library never loads" lacks nolib "load module"

HACCP_STUB_FAIL=view run noview "$APP" "$APP/haccp.exe"
check "view refused: exit 1" rc_is 1
check "view refused: never shown, engine released" has noview "engine-destroy visible-windows=0"
check "view refused: no plug-ins, no frame" lacks noview "registrar"
check "view refused: no first frame" lacks noview "first-frame"

HACCP_STUB_FAIL=engine run noengine "$APP" "$APP/haccp.exe"
check "engine refused: exit 1" rc_is 1
check "engine refused: no view asked" lacks noengine "view-create"

# Dark apps at 144 DPI with a and b: then the stub flips the setting and sends the
# colour-change message, sends WM_FONTCHANGE, and closes the window.
HACCP_STUB_DPI=144 HACCP_STUB_CLOSE=1 HACCP_STUB_FLIP_DARK=1 HACCP_STUB_FONTCHANGE=1 \
  run dark "$APP" "$APP/haccp.exe" a b
check "close after the first frame: exit 0" rc_is 0
check "arguments a b arrive as \"a\", \"b\"" has dark 'engine-create args=["a","b"]'
check "paths beside the program" has dark "engine-paths assets=Z:${APP//\//\\}\\data\\assets icu=Z:${APP//\//\\}\\data\\icudtl.dat library=Z:${APP//\//\\}\\data\\app.so entrypoint=\"\""
check "DPI 144: created hidden at (15,15) 1920x1080" grep -qE '^first-frame rect=15,15,1920,1080 client=[0-9]+,[0-9]+ visible=0 maximized=0$' "$WORK/logs/dark.log"
check "view fills the client area" view_fills_client dark
check "title with an em dash" has dark "title Ulmavia — Autocontrollo HACCP"
check "maximised at the first frame" grep -qE '^after-first-frame rect=[-0-9,]+ client=[0-9,]+ visible=1 maximized=1$' "$WORK/logs/dark.log"
check "the 8 plug-ins in order, before the first frame" ordered dark "${REGISTRARS[@]}" "set-next-frame-callback" "force-redraw" "frame 1"
check "8 plug-ins, each once" [ "$(count dark registrar)" -eq 8 ]
check "dark setting: attribute 20 set to 1" ordered dark "dwm attribute=20 value=1 size=4 window=1" "engine-create args=[\"a\",\"b\"]"
check "colour change: attribute 20 set again, to 0" ordered dark "flip-dark AppsUseLightTheme=1" "message WM_DWMCOLORIZATIONCOLORCHANGED wparam=0" "dwm attribute=20 value=0 size=4 window=1"
check "WM_FONTCHANGE: engine first, then fonts reloaded" ordered dark "message WM_FONTCHANGE wparam=0" "reload-fonts"
check "closing releases the view and the engine" ordered dark "message WM_DESTROY wparam=0" "view-destroy frames=1" "engine-destroy visible-windows=0"

# The title bar's close while the engine holds it (a form asks whether to leave): the window
# stays; the engine's own WM_CLOSE after "Esci", which it declines, closes it.
HACCP_STUB_HOLD_CLOSE=1 run held "$APP" "$APP/haccp.exe"
check "held close: exit 0 once the engine lets it go" rc_is 0
check "held close: the window stays until the engine's own close" ordered held "message WM_CLOSE wparam=0" "close-held" \
  "held-close window=1 visible=1" "leave" "message WM_CLOSE wparam=0" "message WM_DESTROY wparam=0" "view-destroy frames=1"

# Light apps (the value the flip left) at 120 DPI with an accented argument.
HACCP_STUB_DPI=120 HACCP_STUB_CLOSE=1 run light "$APP" "$APP/haccp.exe" "é"
check "light: exit 0" rc_is 0
check "\"é\" arrives intact" has light 'engine-create args=["é"]'
check "DPI 120: created hidden at (12,12) 1600x900" grep -qE '^first-frame rect=12,12,1600,900 client=[0-9]+,[0-9]+ visible=0 maximized=0$' "$WORK/logs/light.log"
check "light setting: attribute 20 set to 0, once" [ "$(count light "dwm attribute=20 value=0 size=4 window=1")" -eq 1 ]

# Started from another folder that holds its own data\app.so, with no arguments.
HACCP_STUB_CLOSE=1 run planted "$WORK/elsewhere" "$APP/haccp.exe"
check "other folder: exit 0" rc_is 0
check "other folder: the library beside the program loads" has planted "load module=Z:${APP//\//\\}\\data\\app.so"
check "other folder: the planted library never loads" lacks planted "elsewhere"
check "no arguments: an empty list" has planted 'engine-create args=[]'

# A lone surrogate cannot come from a shell: host_tests.exe starts the program with one.
HACCP_STUB_CLOSE=1 run surrogate "$APP" "$APP/host_tests.exe" run-surrogate
check "lone surrogate: exit 0" rc_is 0
check "lone surrogate gives \"\"" has surrogate 'engine-create args=["x","","y"]'

# The setting absent: the title bar is left alone; 96 DPI: (10,10) 1280x720.
timeout -k 10 120 sh -c 'wine reg delete "HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize" /v AppsUseLightTheme /f && wineserver -w' >/dev/null 2>&1 || true
HACCP_STUB_CLOSE=1 run absent "$APP" "$APP/haccp.exe"
check "setting absent: exit 0" rc_is 0
check "setting absent: attribute 20 never set" lacks absent "dwm "
check "DPI 96: created hidden at (10,10) 1280x720" grep -qE '^first-frame rect=10,10,1280,720 client=[0-9]+,[0-9]+ visible=0 maximized=0$' "$WORK/logs/absent.log"

# Conversions and resources, read as the system reads them.
run host_tests "$APP" "$APP/host_tests.exe"
sed 's/^/  host_tests: /' "$WORK/logs/host_tests.out"
check "host_tests.exe: conversions, version block, manifest, icon" rc_is 0

if [ "$failed" -gt 0 ]; then
  for f in "$WORK"/logs/*.log; do
    echo "--- $(basename "$f")"
    cat "$f"
  done
fi
echo "wine-check: $(($(date +%s) - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
