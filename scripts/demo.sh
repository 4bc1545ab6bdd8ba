#!/usr/bin/env bash
# Sets up, builds and starts the simulated exchange with demo data, then the workstation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
demo="$PWD/build/demo"
mkdir -p "$demo"
for f in exchange_sim.ini tarvo_tw.ini; do
  [ -f "$demo/$f" ] || cp "demo/$f" "$demo/$f"
done
bash scripts/make_demo_pki.sh "$demo/pki"
cd "$demo"
"$OLDPWD/build/sim/exchange_sim" exchange_sim.ini &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
sleep 1
if [ -x "$OLDPWD/build/workstation/tarvo_tw" ]; then
  "$OLDPWD/build/workstation/tarvo_tw" "$@"
else
  echo "demo: the simulated exchange runs on 127.0.0.2 (settings in $demo/exchange_sim.ini)."
  echo "demo: the workstation tarvo_tw is not built yet; press Ctrl+C to stop the exchange."
  wait $sim_pid
fi
