#!/usr/bin/env bash
# Start-up benchmark (not a test): starts `haccp` to its first frame, once signed in (the shell at
# "/home") and once signed out (the login screen), and a bare Qt Widgets window of the same size,
# several times each in turn, under Xvfb, and prints the median times from the start of the process
# to its first frame (each program prints when it was out), their ratios, the times to the exit and
# the peak resident memory. Goals: at most 1.3x the bare window, at most 50 MB. For reference it also
# starts the bare window holding one line of text, which adds the first use of the fonts, and holding
# a plain sign-in form in Qt's own look (no style sheet, icons or logo). Every program reads its
# first frame at the same moment: once that paint is over.
#   bench/startup/startup.sh [runs]        (BUILD_DIR defaults to ./build)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${1:-9}"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }

cmake --build "$BUILD" --target haccp >/dev/null
cmake -S "$ROOT/bench/startup" -B "$BUILD/bench-startup" -G Ninja -DHACCP_BUILD_DIR="$BUILD" >/dev/null
cmake --build "$BUILD/bench-startup" --target bare_window >/dev/null

inner="$(mktemp)"
trap 'rm -f "$inner"' EXIT
cat > "$inner" <<'INNER'
set -euo pipefail
runs=$1; haccp=$2; bare=$3
data="$(mktemp -d)"
empty="$(mktemp -d)"
export XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$data" HACCP_EXIT_AFTER_FIRST_FRAME=1
# A signed-in manager, so that the first screen is the shell at "/home". Written again before each
# run: a run may change the store (a user found without a token is signed out), and every run must
# start from the same one. With no credential service here, the token stays in the file.
store="$data/NORVELLO S.R.L./Ulmavia - Autocontrollo HACCP"
mkdir -p "$store"
signed_in() {
  cat > "$store/shared_preferences.json" <<'JSON'
{"current_user": "{\"id\":7,\"email\":\"giulia@esempio.it\",\"name\":\"Giulia Conti\",\"role\":\"manager\",\"environment_id\":3,\"environment_name\":\"Trattoria da Mario\",\"onboarding_done\":true,\"is_active\":true}",
 "jwt_token": "bench-token", "selected_env_id": 3}
JSON
}
measure() { # prints "to_first_frame_s to_exit_s maxrss_kb" of one run, to the microsecond
  local out=/tmp/haccp-bench-out.$$
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o /tmp/haccp-bench-time.$$ "$@" >"$out" 2>/dev/null
  local end=$EPOCHREALTIME
  local frame
  frame=$(awk '$1 == "first-frame-us" { print $2 }' "$out")
  echo "$(awk -v s="$start" -v f="${frame:-0}" -v e="$end" 'BEGIN { printf "%.4f %.4f", (f > 0 ? f / 1e6 - s : e - s), e - s }') $(cat /tmp/haccp-bench-time.$$)"
}
signed_in; "$haccp" >/dev/null 2>&1 || true   # warm the caches
XDG_DATA_HOME="$empty" XDG_CONFIG_HOME="$empty" "$haccp" >/dev/null 2>&1 || true
for i in $(seq "$runs"); do
  signed_in
  echo "app $(measure "$haccp")"
  grep -q current_user "$store/shared_preferences.json" || { echo "the signed-in run ended signed out" >&2; exit 1; }
  echo "login $(XDG_DATA_HOME="$empty" XDG_CONFIG_HOME="$empty" measure "$haccp")"
  echo "bare $(measure "$bare")"
  echo "text $(measure "$bare" --text)"
  echo "form $(measure "$bare" --form)"
done
rm -rf "$data" "$empty" /tmp/haccp-bench-time.$$ /tmp/haccp-bench-out.$$
INNER

xvfb-run -a -s "-screen 0 1400x900x24" bash "$inner" "$RUNS" "$BUILD/host/haccp" "$BUILD/bench-startup/bare_window" |
  awk '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == "app"   { at[++na] = $2; ae[na] = $3; am[na] = $4 }
    $1 == "login" { lt[++nl] = $2; le[nl] = $3; lm[nl] = $4 }
    $1 == "bare"  { bt[++nb] = $2; be[nb] = $3; bm[nb] = $4 }
    $1 == "text"  { xt[++nx] = $2 }
    $1 == "form"  { ft[++nf] = $2 }
    END {
      ta = median(at, na); tl = median(lt, nl); tb = median(bt, nb); tx = median(xt, nx); tf = median(ft, nf)
      ea = median(ae, na); el = median(le, nl); eb = median(be, nb)
      ma = median(am, na); ml = median(lm, nl); mb = median(bm, nb)
      printf "runs:              %d each\n", na
      printf "to the first frame (median): shell %.1f ms, login %.1f ms, bare window %.1f ms\n", ta * 1000, tl * 1000, tb * 1000
      printf "time ratio:        shell %.2fx, login %.2fx (goal <= 1.3x)\n", (tb > 0 ? ta / tb : 0), (tb > 0 ? tl / tb : 0)
      printf "reference:         bare window with one line of text %.1f ms, %.2fx the bare window\n", tx * 1000, (tb > 0 ? tx / tb : 0)
      printf "                   bare window with a plain sign-in form %.1f ms, %.2fx the bare window\n", tf * 1000, (tb > 0 ? tf / tb : 0)
      printf "to the exit (median, leaving included): shell %.1f ms, login %.1f ms, bare window %.1f ms\n", ea * 1000, el * 1000, eb * 1000
      printf "max RSS (median):  shell %.1f MB, login %.1f MB, bare window %.1f MB (goal <= 50 MB)\n", ma / 1024, ml / 1024, mb / 1024
    }'
