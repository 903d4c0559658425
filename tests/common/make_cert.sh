#!/usr/bin/env bash
# Makes the tests' throw-away certificate for localhost and the loopback addresses, unless
# the one there is good for another hour: a test run makes its certificate once.
# Usage: make_cert.sh <cert.pem> <key.pem>
set -euo pipefail
cert=$1
key=$2
mkdir -p "$(dirname "$cert")" "$(dirname "$key")"
# Test processes ask side by side: one makes it, the others wait and take it.
exec 9>"$cert.lock"
flock -w 60 9
if [ -s "$cert" ] && [ -s "$key" ] && openssl x509 -checkend 3600 -noout -in "$cert" >/dev/null 2>&1; then
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7 \
  -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:::1" \
  -keyout "$key.tmp" -out "$cert.tmp" >/dev/null 2>&1
chmod 600 "$key.tmp"
mv "$key.tmp" "$key"
mv "$cert.tmp" "$cert"
