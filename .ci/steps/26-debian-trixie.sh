# Sourced by .ci/run (bash, `set -euo pipefail`, `jobs` and ci_install at
# hand): the README's Quick start on Debian 13 (trixie, g++ 14), in a root
# made with mmdebstrap from the README's apt line alone and nothing else,
# from the same mirror as this machine's. Both of the README's commands run
# as root inside it, with the root made a mount point of its own so that the
# suites that mount can.
ci_install mmdebstrap

# The packages the README's Quick start installs: its apt-get line, options left out.
trixie_packages=$(tr '\n' ' ' <README.md | grep -o 'apt-get install[^`]*' | head -1 |
  tr ' ' '\n' | sed -n '3,$p' | grep -v -e '^-' -e '^$' | paste -sd, -)
[[ -n $trixie_packages ]] || { echo "ci: no apt-get line in the README's Quick start"; exit 1; }
# The machine's own Debian mirror (deb822 or one-line form), else Debian's.
trixie_mirror=$({ cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
  awk '$1 == "URIs:" && $2 ~ /\/debian\/?$/ { print $2; exit }')
[[ -n $trixie_mirror ]] || trixie_mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' \
  /etc/apt/sources.list 2>/dev/null || true)
trixie_mirror=${trixie_mirror:-http://deb.debian.org/debian}

trixie_work=$(mktemp -d)
trixie_root=$trixie_work/root
echo "ci: Debian 13 from $trixie_mirror with $trixie_packages"
mmdebstrap --quiet --variant=apt --include="$trixie_packages" trixie "$trixie_root" "$trixie_mirror"
git clone -q --no-checkout . "$trixie_root/root/tga.zkm"
git -C "$trixie_root/root/tga.zkm" checkout -q --detach "$(git rev-parse HEAD)"

# The mounts live in a mount namespace of this command alone and end with it.
unshare --mount --propagation private -- sh -c '
  set -e
  root=$1
  shift
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  exec chroot "$root" /usr/bin/env -i "$@"
' sh "$trixie_root" PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
  CI="${CI:-}" ZK_WERROR="${ZK_WERROR:-}" CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL" \
  CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL" sh -c 'set -e
    cd /root/tga.zkm
    g++ --version | head -1
    cmake --preset release && cmake --build --preset release && build/release/bin/zkimg convert samples/gradient_rle24.tga build/release/gradient.png
    cmake --workflow --preset release'
# Nothing of it is mounted here, so removing it removes only its own files.
if grep -qF " $trixie_root" /proc/self/mountinfo; then
  echo "ci: $trixie_root is still mounted on; left in place"
  exit 1
fi
rm -rf "$trixie_work"
