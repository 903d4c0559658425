#!/usr/bin/env bash
# Makes the stand-in's throw-away certificate for localhost and the loopback addresses.
# Usage: make_cert.sh <cert.pem> <key.pem>
set -euo pipefail
cert=$1
key=$2
mkdir -p "$(dirname "$cert")" "$(dirname "$key")"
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
