#!/bin/sh
# Installs the Debian packages that building and testing zembrix need, where they are missing.
# Extra package names may be given as arguments. Needs root, or sudo; without either it names
# the missing packages and the command that installs them, and fails.
set -eu
packages="cmake g++ make libgtest-dev zlib1g-dev liblzma-dev libbz2-dev xdelta3 bsdiff $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # sudo, where this user may use it: at once, or after a password typed at a terminal.
  if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
    sudo="sudo"
  else
    echo "tools/deps.sh: missing Debian packages:$missing" >&2
    echo "tools/deps.sh: install them as root: apt-get install$missing" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends $missing </dev/null
