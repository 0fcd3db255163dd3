# Sourced by .ci/run after the root runs (bash, `set -euo pipefail`, `jobs`
# and ci_install at hand): the README's test command once more, as an
# ordinary user, from a clone in that user's home (mode 0700, as Debian's
# useradd makes it) under umask 077. The tests that change user, mount or
# make namespaces take other paths there than as root, or skip, saying why.
#
# The user is made when absent (ZK_CI_USER, by default zkci). This checkout
# may sit below a folder only root may enter (CI's private clone does), so
# root clones it into the user's home and gives the clone to the user.

ci_user=${ZK_CI_USER:-zkci}
if ! id -u "$ci_user" >/dev/null 2>&1; then
  echo "ci: adding the user $ci_user"
  useradd --create-home --shell /bin/bash "$ci_user"
fi
ci_user_home=$(getent passwd "$ci_user" | cut -d: -f6)
chmod 0700 "$ci_user_home"
ci_user_clone=$ci_user_home/tga.zkm
rm -rf "$ci_user_clone" "$ci_user_home/shared"
git clone -q --no-checkout . "$ci_user_clone"
git -C "$ci_user_clone" checkout -q --detach "$(git rev-parse HEAD)"
# The corpus beside the clone, as beside this checkout: a link to the folder
# itself, since the path through this checkout's parent may be closed to the user.
if [[ -d ../shared ]]; then ln -s "$(cd ../shared && pwd -P)" "$ci_user_home/shared"; fi
chown -R -h "$ci_user": "$ci_user_clone"
[[ ! -L $ci_user_home/shared ]] || chown -h "$ci_user": "$ci_user_home/shared"

echo "ci: cmake --workflow --preset release as $ci_user in $ci_user_clone (umask 077)"
runuser -u "$ci_user" -- env -i HOME="$ci_user_home" USER="$ci_user" LOGNAME="$ci_user" \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 CI="${CI:-}" ZK_WERROR="${ZK_WERROR:-}" \
  CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL" CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL" \
  bash -c 'umask 077 && cd "$HOME/tga.zkm" && cmake --workflow --preset release'
rm -rf "$ci_user_clone" "$ci_user_home/shared"
