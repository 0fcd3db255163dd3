# Sourced by .ci/run after the release workflow (bash, `set -euo pipefail`,
# `jobs` and ci_install at hand). The project as other builds adopt it:
#   1. a library-only build: libzkcore and tga.zkm, no zkimg, tests or libpng;
#   2. the project inside another build through add_subdirectory;
#   3. libzkcore's SONAME and links;
#   4. the example host, copied out of the checkout, built from the installed
#      tree through the CMake package and through pkg-config, and run from /
#      with an empty environment;
#   5. the whole host of docs/hosts.md, taken from the guide and built with
#      the guide's own line, run from / with an empty environment;
#   6. the Debian package and the tarball: their control data and contents,
#      lintian, and zkimg and the example host run from the unpacked trees.
ci_install dpkg-dev lintian pkg-config gzip binutils

pkg_work=$(mktemp -d)
pkg_sample=$pkg_work/gradient.tga
cp samples/gradient_rle24.tga "$pkg_sample"
pkg_version=$(sed -n 's/^project(tga_zkm VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
pkg_major=${pkg_version%%.*}

# Runs the example host from / with nothing in its environment; it must name
# the sample's size and format.
run_example_host() {
  local host=$1
  shift
  (cd / && env -i "$host" "$pkg_sample" "$@") | tee "$pkg_work/example.out"
  grep -q "class 0: tga import filter" "$pkg_work/example.out"
  grep -q ": 64 x 48, Bgr24$" "$pkg_work/example.out"
}

echo "ci: library-only build (no zkimg, no tests, libpng never looked for)"
cmake -S . -B build/library-only -DCMAKE_BUILD_TYPE=Release -DZK_WERROR="${ZK_WERROR:-OFF}" \
  -DZK_BUILD_CLI=OFF -DZK_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON >/dev/null
cmake --build build/library-only -j "$jobs"
test -f build/library-only/lib/libzkcore.so."$pkg_major"
test -f build/library-only/lib/zk/modules/tga.zkm
test ! -e build/library-only/bin/zkimg

echo "ci: the project as a subdirectory of another build"
mkdir -p "$pkg_work/parent"
cat >"$pkg_work/parent/CMakeLists.txt" <<PARENT
cmake_minimum_required(VERSION 3.25)
project(zk_parent LANGUAGES CXX)
add_subdirectory("$PWD" zk)
add_executable(zk_host_example "$PWD/examples/host/main.cpp")
target_link_libraries(zk_host_example PRIVATE zk::core)
target_compile_definitions(zk_host_example PRIVATE ZK_EXAMPLE_MODULE_DIR="\${zk_MODULE_DIR}")
PARENT
cmake -S "$pkg_work/parent" -B "$pkg_work/parent/build" -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$pkg_work/parent/build" -j "$jobs"
run_example_host "$pkg_work/parent/build/zk_host_example"

echo "ci: libzkcore.so.$pkg_major carries the SONAME"
readelf -d build/release/lib/libzkcore.so | grep -E "SONAME.*\[libzkcore\.so\.$pkg_major\]"
test "$(readlink build/release/lib/libzkcore.so)" = "libzkcore.so.$pkg_major"
test "$(readlink build/release/lib/libzkcore.so.$pkg_major)" = "libzkcore.so.$pkg_version"
echo "ci: $(nm -D -C --defined-only build/release/lib/libzkcore.so | wc -l) exports," \
  "$(nm -D -C --defined-only build/release/lib/libzkcore.so | grep -c 'std::' || true) with std::"

echo "ci: the example host from the installed tree, built outside the checkout"
pkg_prefix=$pkg_work/prefix
cmake --install build/release --prefix "$pkg_prefix" >/dev/null
cp -r examples/host "$pkg_work/example"
# Each installed header stands alone and needs no more than C++17.
for header in "$pkg_prefix"/include/zk/*.h "$pkg_prefix"/include/zkcore/*.h; do
  echo "#include \"${header#"$pkg_prefix"/include/}\"" |
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -I"$pkg_prefix/include" -x c++ -fsyntax-only -
done
env -i PATH="$PATH" CMAKE_PREFIX_PATH="$pkg_prefix" \
  cmake -S "$pkg_work/example" -B "$pkg_work/example-cmake" >/dev/null
env -i PATH="$PATH" cmake --build "$pkg_work/example-cmake"
run_example_host "$pkg_work/example-cmake/zk_host_example"
# pkg-config alone, with the compiler and nothing else.
(
  export PKG_CONFIG_PATH=$pkg_prefix/lib/pkgconfig
  env -i PATH="$PATH" PKG_CONFIG_PATH="$PKG_CONFIG_PATH" sh -c 'c++ -std=c++17 \
    -DZK_EXAMPLE_MODULE_DIR="\"$(pkg-config --variable=moduledir zk)\"" \
    "$1/example/main.cpp" -o "$1/example-pkg-config" $(pkg-config --cflags --libs zk) \
    -Wl,-rpath,"$(pkg-config --variable=libdir zk)"' sh "$pkg_work"
)
run_example_host "$pkg_work/example-pkg-config"
# The same through CMake's pkg-config module.
env -i PATH="$PATH" PKG_CONFIG_PATH="$pkg_prefix/lib/pkgconfig" \
  cmake -S "$pkg_work/example" -B "$pkg_work/example-pc-cmake" -DZK_EXAMPLE_USE_PKG_CONFIG=ON \
  >/dev/null
env -i PATH="$PATH" cmake --build "$pkg_work/example-pc-cmake"
run_example_host "$pkg_work/example-pc-cmake/zk_host_example"

echo "ci: the host of docs/hosts.md, built with the guide's own line"
# The guide's one C++ block, as a reader copies it, and its build line word
# for word, so that neither can drift from what works.
test "$(grep -c '^```cpp$' docs/hosts.md)" = 1
mkdir -p "$pkg_work/guide"
awk '/^```cpp$/ { inside = 1; next } /^```$/ { inside = 0 } inside' docs/hosts.md \
  >"$pkg_work/guide/host.cpp"
guide_line='c++ -std=c++17 host.cpp $(pkg-config --cflags --libs zk) -Wl,-rpath,$(pkg-config --variable=libdir zk) -DZK_MODULE_DIR="\"$(pkg-config --variable=moduledir zk)\""'
grep -qxF "$guide_line" docs/hosts.md
c++ -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Werror -fsyntax-only \
  -I"$pkg_prefix/include" -DZK_MODULE_DIR='"."' "$pkg_work/guide/host.cpp"
(cd "$pkg_work/guide" &&
  env -i PATH="$PATH" PKG_CONFIG_PATH="$pkg_prefix/lib/pkgconfig" sh -c "$guide_line")
(cd / && env -i "$pkg_work/guide/a.out" "$pkg_sample" "$pkg_work/guide/copy.tga") |
  tee "$pkg_work/guide.out"
grep -q ": 64 x 48 written$" "$pkg_work/guide.out"
# The copy loads back with the sample's pixels.
build/release/bin/zkimg info --decode "$pkg_work/guide/copy.tga" | grep -q ": 64x48 Bgr24$"
build/release/bin/zkimg convert -q "$pkg_sample" "$pkg_work/guide/sample.pam"
build/release/bin/zkimg convert -q "$pkg_work/guide/copy.tga" "$pkg_work/guide/copy.pam"
cmp "$pkg_work/guide/sample.pam" "$pkg_work/guide/copy.pam"

echo "ci: the package's version rules (semantic versioning)"
# find_package(zk VERSION) in a throwaway project: 0 when found.
finds_version() {
  mkdir -p "$pkg_work/version-$1"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(v NONE)' \
    "find_package(zk $1 CONFIG REQUIRED)" >"$pkg_work/version-$1/CMakeLists.txt"
  cmake -S "$pkg_work/version-$1" -B "$pkg_work/version-$1/build" \
    -DCMAKE_PREFIX_PATH="$pkg_prefix" >/dev/null 2>&1
}
finds_version "$pkg_version"
finds_version "${pkg_version%.*}"
if finds_version 99.0; then echo "ci: a later major version was accepted"; exit 1; fi
# Before 1.0 a minor release may break callers: only the same minor is compatible.
if ((pkg_major == 0)); then
  pkg_minor=${pkg_version#*.}
  pkg_minor=${pkg_minor%%.*}
  if finds_version "0.$((pkg_minor + 1))"; then echo "ci: a later 0.x was accepted"; exit 1; fi
fi

echo "ci: Debian package and tarball"
(cd build/release && cpack -G "DEB;TGZ" >/dev/null)
deb=build/release/zkimg_${pkg_version}_amd64.deb
tgz=build/release/zkimg-${pkg_version}-Linux.tar.gz
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" >"$pkg_work/contents"
for path in ./usr/bin/zkimg ./usr/lib/libzkcore.so ./usr/lib/libzkcore.so."$pkg_major" \
  ./usr/lib/libzkcore.so."$pkg_version" ./usr/lib/zk/modules/tga.zkm ./usr/include/zk/filter.h \
  ./usr/include/zkcore/module_loader.h ./usr/lib/cmake/zk/zkConfig.cmake \
  ./usr/lib/cmake/zk/zkConfigVersion.cmake ./usr/lib/pkgconfig/zk.pc \
  ./usr/share/man/man1/zkimg.1.gz ./usr/share/doc/zkimg/copyright \
  ./usr/share/bash-completion/completions/zkimg ./usr/share/zsh/site-functions/_zkimg; do
  grep -qE " $path( |$)" "$pkg_work/contents" || { echo "ci: $deb lacks $path"; exit 1; }
done
if grep -q zkcore_testing "$pkg_work/contents"; then echo "ci: test hooks packaged"; exit 1; fi
# Dependencies come from the shared-library scan.
dpkg-deb --field "$deb" Depends | tee "$pkg_work/depends"
grep -q "libc6" "$pkg_work/depends"
grep -q "libpng16-16" "$pkg_work/depends"
# A zkimg built with libdeflate names its package.
if objdump -p build/release/bin/zkimg | grep -qE "NEEDED +libdeflate"; then
  grep -q "libdeflate0" "$pkg_work/depends"
fi
lintian --fail-on error "$deb"

for tree in deb tgz; do
  root=$pkg_work/unpacked-$tree
  mkdir -p "$root"
  if [[ $tree == deb ]]; then
    dpkg-deb -x "$deb" "$root"
    root=$root/usr
  else
    tar -xzf "$tgz" -C "$root" --strip-components=1
  fi
  echo "ci: zkimg and the example host from the unpacked $tree"
  (cd / && env -i "$root/bin/zkimg" modules) >"$pkg_work/modules.out"
  grep -q "tga.zkm" "$pkg_work/modules.out"
  (cd / && env -i "$root/bin/zkimg" convert "$pkg_sample" "$pkg_work/$tree.png")
  test -s "$pkg_work/$tree.png"
  (cd / && env -i "$root/bin/zkimg" info "$pkg_sample") >"$pkg_work/info.out"
  grep -q ": 64x48$" "$pkg_work/info.out"
  env -i PATH="$PATH" CMAKE_PREFIX_PATH="$root" \
    cmake -S "$pkg_work/example" -B "$pkg_work/example-$tree" >/dev/null
  env -i PATH="$PATH" cmake --build "$pkg_work/example-$tree"
  run_example_host "$pkg_work/example-$tree/zk_host_example"
done
rm -rf "$pkg_work"
