# Sourced by .ci/run (bash, `set -euo pipefail`, `jobs` and ci_install at
# hand): the whole suite built with clang 19 and libc++, with libc++'s
# transitive includes removed. libstdc++'s headers bring in more than they
# must, and each release of g++ brings in less (g++ 14 no longer brings
# <algorithm> with <memory>): here a source that uses a name without the
# header that declares it does not compile. GoogleTest is built from
# Debian's sources with the same library.
ci_install clang-19 libc++-19-dev libc++abi-19-dev googletest

cmake --workflow --preset clang-libcxx
