#!/bin/bash
# Signs a PE file in place with osslsigncode (SHA-256 Authenticode):
#   sign_file.sh PKCS12_FILE PASSWORD_VARIABLE FILE [TIMESTAMP_URL]
# The password is read from the environment variable named by the second
# argument and reaches osslsigncode on its standard input only, so it never
# stands on a command line, in a build file or in the build log.
# With a TIMESTAMP_URL (an RFC 3161 time-stamping service) the signature gets
# a time-stamp, so that it stays valid after the certificate has expired.
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail

pfx="$1"
password_variable="$2"
file="$3"
timestamp_url="${4:-}"

if [ -z "${!password_variable+set}" ]; then
  echo "sign_file.sh: environment variable $password_variable is not set" >&2
  exit 1
fi
timestamp=()
if [ -n "$timestamp_url" ]; then timestamp=(-ts "$timestamp_url"); fi
staged="$file.signing"
rm -f "$staged"
printf '%s' "${!password_variable}" |
  osslsigncode sign -pkcs12 "$pfx" -readpass - -h sha256 -n "Corvanta" "${timestamp[@]}" \
    -in "$file" -out "$staged" >/dev/null
mv -f "$staged" "$file"
