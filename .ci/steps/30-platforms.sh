# Sourced by .ci/run: the targets besides 64-bit Linux with g++.
#   1. clang, Debug, warnings as errors: the whole suite (the export check
#      included, since clang's Debug builds make more symbols visible);
#   2. 32-bit Linux (g++ -m32): the whole suite, then again under
#      AddressSanitizer + UndefinedBehaviorSanitizer.

dpkg --print-foreign-architectures | grep -qx i386 || {
  dpkg --add-architecture i386
  apt_updated=0  # the new architecture's package lists are needed
}
ci_install clang googletest g++-multilib lib32asan8 lib32ubsan1 libpng-dev:i386 zlib1g-dev:i386

for preset in clang-debug linux-x86 linux-x86-asan; do
  echo "ci: $preset"
  platform_start=$SECONDS
  cmake --workflow --preset "$preset"
  echo "ci: $preset took $((SECONDS - platform_start)) s"
done
