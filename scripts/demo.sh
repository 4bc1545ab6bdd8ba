#!/usr/bin/env bash
# Sets up, builds and starts the simulated exchange with demo data, keys and
# certificates, then the trader workstation against it (or, with the argument
# tarvo_rp, the report module; with Report, the report program; with freshen, the updater). Log in as the README says.
# With the argument second, while the demo runs: a second workstation beside the
# first, in build/demo/second with local ports of its own (TCPPort and SQLPort,
# the relays of the workstation's crypto gate) and the keys and a certificate
# store of the demo (TARVO_CONTAINERS_DIR, TARVO_STORES_DIR). It serves the demo
# of this tree (build/demo) only and builds nothing.
set -euo pipefail
if [ "${1:-}" = "second" ]; then
  shift
  cd "$(dirname "$0")/.."
  root="$PWD"
  demo="$root/build/demo"
  host="$(sed -n 's/^Host=//p' "$demo/exchange_sim.ini" 2>/dev/null | tr -d '\r')"
  trade_port="$(sed -n 's/^GateTradePort=//p' "$demo/exchange_sim.ini" 2>/dev/null | tr -d '\r')"
  if [ -z "$host" ] || ! (exec 3<>"/dev/tcp/$host/$trade_port") 2>/dev/null; then
    echo "demo: the simulated exchange is not running; start the demo first (./scripts/demo.sh)" >&2
    exit 1
  fi
  second="$demo/second"
  mkdir -p "$second/client-stores"
  # the first copy's settings with its crypto gate's local ports ([Services]) 100
  # higher; [CryptoGate] keeps the exchange's ports
  [ -f "$second/tarvo_tw.ini" ] || awk 'BEGIN { FS = OFS = "=" }
    /^\[/ { section = $0; sub(/\r$/, "", section) }
    section == "[Services]" && $1 ~ /^(TCPPort|SQLPort|RPTPort)$/ { v = $2; cr = sub(/\r$/, "", v) ? "\r" : ""; $2 = (v + 100) cr }
    { print }' "$demo/tarvo_tw.ini" > "$second/tarvo_tw.ini"
  [ -f "$second/sample.ini" ] || [ ! -f "$demo/sample.ini" ] || cp "$demo/sample.ini" "$second/sample.ini"
  export TARVO_CONTAINERS_DIR="$demo/client-containers"
  export TARVO_STORES_DIR="$second/client-stores"
  cd "$second"
  exec "$root/build/workstation/tarvo_tw" ALLOW_MULTIPLY_START "$@"
fi
program=workstation/tarvo_tw
if [ "${1:-}" = "tarvo_rp" ]; then
  shift
  program=reports/tarvo_rp
fi
if [ "${1:-}" = "Report" ]; then
  shift
  program=documents/Report
fi
if [ "${1:-}" = "freshen" ]; then
  shift
  program=update/freshen
fi
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/build.sh
demo="$root/build/demo"
mkdir -p "$demo"
for f in exchange_sim.ini tarvo_tw.ini; do
  [ -f "$demo/$f" ] || cp "demo/$f" "$demo/$f"
done
# a demo PKI of an older set-up (no software-signing key) is made anew, with the keys copied from it
[ ! -d "$demo/pki" ] || [ -d "$demo/pki/signing" ] || rm -rf "$demo/pki" "$demo/client-containers" "$demo/client-stores"
bash scripts/make_demo_pki.sh "$demo/pki"
web_port="$(sed -n 's/^WebPort=//p' "$demo/exchange_sim.ini" | tr -d '\r')"
host="$(sed -n 's/^Host=//p' "$demo/exchange_sim.ini" | tr -d '\r')"
trade_port="$(sed -n 's/^GateTradePort=//p' "$demo/exchange_sim.ini" | tr -d '\r')"
# the PKI settings beside the workstation: the web port and the demo root's pin
bash scripts/make_demo_edo_ini.sh "$demo/pki" "$web_port" "$root/build/workstation"
bash scripts/make_demo_edo_ini.sh "$demo/pki" "$web_port" "$root/build/reports"
bash scripts/make_demo_edo_ini.sh "$demo/pki" "$web_port" "$root/build/documents"
# the traders' key containers (not the exchange's); the workstation fills its
# own certificate stores from the exchange's web endpoint
export TARVO_CONTAINERS_DIR="$demo/client-containers"
export TARVO_STORES_DIR="$demo/client-stores"
mkdir -p "$TARVO_CONTAINERS_DIR" "$TARVO_STORES_DIR"
for c in trader1 trader2 chief1 trader3; do
  [ -d "$TARVO_CONTAINERS_DIR/$c" ] || cp -r "$demo/pki/containers/$c" "$TARVO_CONTAINERS_DIR/$c"
done

# freshen updates the folder build/demo/freshen from the update server; it trusts
# the demo root (pinned by its SHA-256) from the ROOT store of the demo's stores
if [ "$program" = update/freshen ]; then
  mkdir -p "$demo/freshen" "$TARVO_STORES_DIR/ROOT"
  cp -n "$demo/pki/root/root.cer" "$demo/pki/root/root.crl" "$TARVO_STORES_DIR/ROOT/"
  [ -f "$demo/freshen/freshen.ini" ] || printf '[Options]\r\nAppCode=1\r\nHost=%s\r\nPort=%s\r\nPassword=update\r\nRootPins=%s\r\n' \
    "$(sed -n 's/^Host=//p' "$demo/exchange_sim.ini" | tr -d '\r')" "$(sed -n 's/^UpdatePort=//p' "$demo/exchange_sim.ini" | tr -d '\r')" \
    "$(sha256sum "$demo/pki/root/root.cer" | cut -d' ' -f1)" > "$demo/freshen/freshen.ini"
fi

cd "$demo"
"$root/build/sim/exchange_sim" exchange_sim.ini &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/$host/$trade_port") 2>/dev/null && break
  kill -0 $sim_pid 2>/dev/null || { echo "demo: the simulated exchange did not start" >&2; exit 1; }
  sleep 0.1
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display found; run it from a desktop session (or under xvfb-run)." >&2
fi
if [ "$program" = update/freshen ]; then cd "$demo/freshen"; fi
"$root/build/$program" "$@"
