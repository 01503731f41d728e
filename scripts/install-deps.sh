#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those missing.
# Extra packages (for benchmarks) may be named as arguments.
set -euo pipefail
needed=(g++ cmake ninja-build pkg-config zlib1g-dev libisal-dev libgtest-dev libgmock-dev libbenchmark-dev "$@")
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "norvane: installing missing Debian packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
echo "norvane: installed ${missing[*]}"
