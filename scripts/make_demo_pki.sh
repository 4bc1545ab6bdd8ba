#!/usr/bin/env bash
# Makes the demo PKI of the simulated exchange into <out-dir>:
#   root/root.cer, root/root.crl    the exchange's root (DER) and its revocation list (DER)
#   containers/<name>/key.p8.pem    PIN-encrypted PKCS#8 GOST R 34.10-2012 (256) key
#   containers/<name>/cert.der      the key's certificate
#   stores/ROOT/                    the root and the revocation list
#   stores/CA/                      empty
#   stores/СЭД ДОРН/                every user's and the exchange gate's certificate
#   users.txt                       "<name> <serial> <role>" per container (no PINs)
#   signing/softsign/               the exchange's software-signing key and certificate
#                                   (code-signing usage, the exchange's name in its subject);
#                                   the update server signs what it distributes with it
#   signing/softrevoked, softexpired  software-signing keys revoked and out of date
#   notary/containers/corr1, corr1new a correspondent's certificate and its renewal
#                                   (one subject, client-authentication usage)
#   notary/forged/selfmade/         a self-signed key with the exchange's signer subject
#   notary/notary.rid               the demo root's key identifier for the console signer
#   notary/root.crl                 the root's list that also revokes signing/softrevoked
#   notary/expired.crl, notary/future.crl  the root's list as root/root.crl (revoked1 alone),
#                                   out of its dates: expired ten days ago, in force in ten days
#   notary/expired-revoking.crl     an expired list that also revokes signing/softrevoked
# Containers: trader1, trader2, chief1, trader3 (the demo traders), exchange (the
# exchange gate), revoked1 (listed in the CRL) and expired1 (validity over).
# PINs come from the environment (defaults are the demo's); they are never written.
# Runs again only when the folder is missing or incomplete; a run writes into a
# temporary folder and renames it, so parallel runs never see half a PKI.
set -euo pipefail

out="${1:?usage: make_demo_pki.sh <out-dir>}"
if [ -f "$out/.complete" ] && [ -d "$out/notary" ]; then
  exit 0
fi

: "${TARVO_PIN_TRADER1:=12345678}"
: "${TARVO_PIN_TRADER2:=87654321}"
: "${TARVO_PIN_CHIEF1:=11111111}"
: "${TARVO_PIN_TRADER3:=33333333}"
: "${TARVO_PIN_EXCHANGE:=00000000}"
: "${TARVO_PIN_REVOKED1:=44444444}"
: "${TARVO_PIN_EXPIRED1:=55555555}"
: "${TARVO_PIN_SOFTSIGN:=66666666}"
: "${TARVO_PIN_CORR:=77777777}"

ossl() { openssl "$@" -engine gost 2>"$work/.err" || { cat "$work/.err" >&2; exit 1; }; }

parent="$(dirname "$out")"
mkdir -p "$parent"
work="$(mktemp -d "$parent/.pki-XXXXXX")"
trap 'rm -rf "$work"' EXIT
umask 077
ca="$work/.ca"
mkdir -p "$ca/new" "$work/root" "$work/containers" "$work/stores/ROOT" "$work/stores/CA" "$work/stores/СЭД ДОРН"
: > "$ca/index.txt"
echo 01 > "$ca/crlnumber"

cat > "$ca/ca.cnf" <<EOF
[ca]
default_ca = demo
[demo]
dir = $ca
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
crlnumber = \$dir/crlnumber
certificate = \$dir/root.pem
private_key = \$dir/root.key
default_md = md_gost12_256
default_crl_days = 365
policy = any
unique_subject = no
copy_extensions = none
email_in_dn = no
crl_extensions = crl_ext
[any]
commonName = supplied
surname = optional
givenName = optional
organizationName = optional
organizationalUnitName = optional
countryName = optional
[req]
distinguished_name = dn
prompt = no
string_mask = utf8only
utf8 = yes
[dn]
CN = Демо-биржа. Корневой центр
O = Демо-биржа
C = RU
[v3_root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_user]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement
extendedKeyUsage = 1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4,1.2.643.2.2.34.6,1.2.643.3.215.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[v3_gate]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment,keyAgreement
extendedKeyUsage = 1.3.6.1.5.5.7.3.1,1.3.6.1.5.5.7.3.2,1.2.643.2.2.34.6,1.2.643.3.215.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[v3_soft]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = 1.3.6.1.5.5.7.3.3
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[crl_ext]
authorityKeyIdentifier = keyid:always
EOF

newkey() { ossl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$1"; }

# The root: self-signed, ten years.
newkey "$ca/root.key"
ossl req -x509 -new -key "$ca/root.key" -config "$ca/ca.cnf" -extensions v3_root \
  -md_gost12_256 -days 3650 -set_serial 0x5a0001 -out "$ca/root.pem"
sed '/-----/d' "$ca/root.pem" | base64 -d > "$work/root/root.cer"

# issue <name> <serial hex> <subject> <extensions> <pin> <role> [startdate enddate]
issue() {
  local name="$1" serial="$2" subj="$3" ext="$4" pin="$5" role="$6"
  local dir="$work/containers/$name"
  mkdir -p "$dir"
  PIN="$pin" ossl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -aes-256-cbc -pass env:PIN \
    -out "$dir/key.p8.pem"
  if [ $# -ge 8 ]; then
    # dates in the past need the CA command
    PIN="$pin" ossl req -new -key "$dir/key.p8.pem" -passin env:PIN -config "$ca/ca.cnf" -utf8 \
      -subj "$subj" -out "$ca/$name.csr"
    echo "$serial" > "$ca/serial"
    ossl ca -batch -config "$ca/ca.cnf" -extensions "$ext" -notext -utf8 -startdate "$7" -enddate "$8" \
      -in "$ca/$name.csr" -out "$ca/$name.pem"
  else
    PIN="$pin" ossl req -new -key "$dir/key.p8.pem" -passin env:PIN -config "$ca/ca.cnf" -utf8 \
      -subj "$subj" -CA "$ca/root.pem" -CAkey "$ca/root.key" -extensions "$ext" -md_gost12_256 \
      -days 730 -set_serial "0x$serial" -out "$ca/$name.pem"
  fi
  sed '/-----/d' "$ca/$name.pem" | base64 -d > "$dir/cert.der"
  cp "$dir/cert.der" "$work/stores/СЭД ДОРН/$name.cer"
  echo "$name $(echo "$serial" | tr 'A-F' 'a-f') $role" >> "$work/users.txt"
}

issue trader1 1a2b3c01 "/CN=Петров Иван Сергеевич/SN=Петров/GN=Иван Сергеевич/O=MC0001/OU=trader1" v3_user "$TARVO_PIN_TRADER1" trader
# A serial with the top bit set keeps its leading 00 on the wire.
issue trader2 008a2b3c02 "/CN=Сидорова Анна Павловна/SN=Сидорова/GN=Анна Павловна/O=MC0001/OU=trader2" v3_user "$TARVO_PIN_TRADER2" trader
issue chief1 1a2b3c03 "/CN=Кузнецов Олег Ильич/SN=Кузнецов/GN=Олег Ильич/O=MC0001/OU=chief1" v3_user "$TARVO_PIN_CHIEF1" chief
issue trader3 1a2b3c04 "/CN=Морозов Павел Андреевич/SN=Морозов/GN=Павел Андреевич/O=MC0002/OU=trader3" v3_user "$TARVO_PIN_TRADER3" trader
issue exchange 2b000001 "/CN=Демо-биржа. Криптошлюз/O=Демо-биржа" v3_gate "$TARVO_PIN_EXCHANGE" gate
issue revoked1 1a2b3c05 "/CN=Отозванный Пользователь/SN=Отозванный/GN=Пользователь/O=MC0001/OU=revoked1" v3_user "$TARVO_PIN_REVOKED1" revoked
issue expired1 1a2b3c06 "/CN=Просроченный Пользователь/SN=Просроченный/GN=Пользователь/O=MC0001/OU=expired1" v3_user "$TARVO_PIN_EXPIRED1" expired \
  20200101000000Z 20210101000000Z
issue softsign 3c000001 "/CN=Дорнская Валютная Биржа. Подпись программ/O=ЗАО Дорнская Валютная Биржа" v3_soft "$TARVO_PIN_SOFTSIGN" software
# the signing key is the exchange's own: kept apart from the users' containers and stores
mkdir -p "$work/signing"
mv "$work/containers/softsign" "$work/signing/softsign"
rm "$work/stores/СЭД ДОРН/softsign.cer"
sed -i '/^softsign /d' "$work/users.txt"

# The console signer's fixtures, kept apart from the shared containers and stores.
apart() { # apart <name> <target folder>
  mkdir -p "$2"
  mv "$work/containers/$1" "$2/$1"
  rm "$work/stores/СЭД ДОРН/$1.cer"
  sed -i "/^$1 /d" "$work/users.txt"
}
issue softrevoked 3c000002 "/CN=Дорнская Валютная Биржа. Подпись программ/O=ЗАО Дорнская Валютная Биржа/OU=revoked" v3_soft "$TARVO_PIN_SOFTSIGN" software
apart softrevoked "$work/signing"
issue softexpired 3c000003 "/CN=Дорнская Валютная Биржа. Подпись программ/O=ЗАО Дорнская Валютная Биржа/OU=expired" v3_soft "$TARVO_PIN_SOFTSIGN" software \
  20200101000000Z 20210101000000Z
apart softexpired "$work/signing"
issue corr1 4d000001 "/CN=Банк Корреспондент/O=MC0003/OU=corr" v3_user "$TARVO_PIN_CORR" correspondent
apart corr1 "$work/notary/containers"
issue corr1new 4d000002 "/CN=Банк Корреспондент/O=MC0003/OU=corr" v3_user "$TARVO_PIN_CORR" correspondent
apart corr1new "$work/notary/containers"
self="$work/notary/forged/selfmade"
mkdir -p "$self"
PIN="$TARVO_PIN_SOFTSIGN" ossl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -aes-256-cbc -pass env:PIN \
  -out "$self/key.p8.pem"
PIN="$TARVO_PIN_SOFTSIGN" ossl req -x509 -new -key "$self/key.p8.pem" -passin env:PIN -config "$ca/ca.cnf" -utf8 \
  -subj "/CN=Дорнская Валютная Биржа. Подпись программ/O=ЗАО Дорнская Валютная Биржа" -extensions v3_soft \
  -md_gost12_256 -days 730 -set_serial 0x3c000001 -out "$self/cert.pem"
sed '/-----/d' "$self/cert.pem" | base64 -d > "$self/cert.der"
rm "$self/cert.pem"
{
  echo "IDENT_UC root key identifiers of the demo exchange"
  openssl x509 -in "$ca/root.pem" -noout -ext subjectKeyIdentifier | sed -n 2p | tr -d ' :\r' | tr 'A-F' 'a-f'
} > "$work/notary/notary.rid"

ossl ca -batch -config "$ca/ca.cnf" -revoke "$ca/revoked1.pem" -crl_reason keyCompromise
ossl ca -batch -config "$ca/ca.cnf" -gencrl -crldays 365 -out "$ca/root.crl.pem"
sed '/-----/d' "$ca/root.crl.pem" | base64 -d > "$work/root/root.crl"
cp "$work/root/root.cer" "$work/stores/ROOT/root.cer"
cp "$work/root/root.crl" "$work/stores/ROOT/root.crl"
# lists out of their dates: <name> <from> <until> (relative dates of date -d)
stale_crl() {
  ossl ca -batch -config "$ca/ca.cnf" -gencrl -crl_lastupdate "$(date -u -d "$2" +%Y%m%d%H%M%SZ)" \
    -crl_nextupdate "$(date -u -d "$3" +%Y%m%d%H%M%SZ)" -out "$ca/$1.pem"
  sed '/-----/d' "$ca/$1.pem" | base64 -d > "$work/notary/$1"
}
stale_crl expired.crl '-40 days' '-10 days'
stale_crl future.crl '+10 days' '+40 days'
# the console signer's list also revokes a software-signing key; the shared list stays as it is
ossl ca -batch -config "$ca/ca.cnf" -revoke "$ca/softrevoked.pem" -crl_reason keyCompromise
ossl ca -batch -config "$ca/ca.cnf" -gencrl -crldays 365 -out "$ca/notary.crl.pem"
sed '/-----/d' "$ca/notary.crl.pem" | base64 -d > "$work/notary/root.crl"
stale_crl expired-revoking.crl '-40 days' '-10 days'

rm -rf "$ca" "$work/.err"
chmod -R go-rwx "$work"
touch "$work/.complete"
trap - EXIT
if ! mv -T "$work" "$out" 2>/dev/null; then
  # another run finished first (or an incomplete folder is in the way)
  if [ -f "$out/.complete" ] && [ -d "$out/notary" ]; then
    rm -rf "$work"
  else
    rm -rf "$out" && mv -T "$work" "$out"
  fi
fi
