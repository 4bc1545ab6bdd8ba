#!/usr/bin/env bash
# Writes tarvo_edo.ini for the demo beside the programs: the port of the
# simulated exchange's PKI web endpoint and the pin (SHA-256) of the demo root,
# so that the PKI update accepts that root and nothing else.
#   make_demo_edo_ini.sh <demo-pki-dir> <web-port> <program-dir>
set -euo pipefail
pki="${1:?usage: make_demo_edo_ini.sh <demo-pki-dir> <web-port> <program-dir>}"
port="${2:?web port}"
out="${3:?program folder}/tarvo_edo.ini"
pin="$(sha256sum "$pki/root/root.cer" | cut -d' ' -f1)"
tmp="$(mktemp "$out.XXXXXX")"
printf '[Pki]\r\nWebPort=%s\r\nRootPins=%s\r\n' "$port" "$pin" > "$tmp"
mv -f "$tmp" "$out"
