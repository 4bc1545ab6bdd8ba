#!/usr/bin/env bash
# Writes tarvo_edo.ini for the demo beside the programs: the port of the
# simulated exchange's PKI web endpoint, the pin (SHA-256) of the demo root, so
# that the PKI update accepts that root and nothing else, and the pin of the
# exchange's gate certificate, so that the crypto gate takes no other
# certificate of that root for the exchange.
#   make_demo_edo_ini.sh <demo-pki-dir> <web-port> <program-dir>
set -euo pipefail
pki="${1:?usage: make_demo_edo_ini.sh <demo-pki-dir> <web-port> <program-dir>}"
port="${2:?web port}"
out="${3:?program folder}/tarvo_edo.ini"
pin="$(sha256sum "$pki/root/root.cer" | cut -d' ' -f1)"
exchange="$(sha256sum "$pki/containers/exchange/cert.der" | cut -d' ' -f1)"
tmp="$(mktemp "$out.XXXXXX")"
printf '[Pki]\r\nWebPort=%s\r\nRootPins=%s\r\nExchangePins=%s\r\n' "$port" "$pin" "$exchange" > "$tmp"
mv -f "$tmp" "$out"
