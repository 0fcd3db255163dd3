# Sourced by .ci/run after the release workflow (bash, `set -euo pipefail`,
# `jobs` and ci_install at hand). The project as other builds adopt it:
#   1. a library-only build: libzkcore and tga.zkm, no zkimg, tests or libpng;
#   2. the project inside another build through add_subdirectory;
#   3. libzkcore's SONAME and links;
#   4. the example host, copied out of the checkout, built from the installed
#      tree through the CMake package and through pkg-config, and run from /
#      with an empty environment;
#   5. the whole host of docs/hosts.md, taken from the guide and built with
#      the guide's own line, run from / with an empty environment, and its
#      error lines as the guide shows them; examples/host/flip_folder.cpp,
#      written from the guide alone, built with the same line;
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
cmake -G Ninja -S . -B build/library-only -DCMAKE_BUILD_TYPE=Release -DZK_WERROR="${ZK_WERROR:-OFF}" \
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
cmake -G Ninja -S "$pkg_work/parent" -B "$pkg_work/parent/build" -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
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
  cmake -G Ninja -S "$pkg_work/example" -B "$pkg_work/example-cmake" >/dev/null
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
  cmake -G Ninja -S "$pkg_work/example" -B "$pkg_work/example-pc-cmake" -DZK_EXAMPLE_USE_PKG_CONFIG=ON \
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
# A file the module refuses gets the error lines the guide shows, the file
# named before the module's own words.
guide_tiny=$(sed -n 's/^\(head -c 20 .* && \.\/a\.out tiny\.tga copy\.tga\)$/\1/p' docs/hosts.md)
test -n "$guide_tiny"
sed -n '/^head -c 20 .*tiny\.tga copy\.tga$/,/^```$/p' docs/hosts.md | sed -n 's/^# //p' \
  >"$pkg_work/guide/tiny.expected"
test -s "$pkg_work/guide/tiny.expected"
mkdir -p "$pkg_work/guide/samples"
cp "$pkg_sample" "$pkg_work/guide/samples/gradient_rle24.tga"
if (cd "$pkg_work/guide" && sh -c "$guide_tiny") 2>"$pkg_work/guide/tiny.err"; then
  echo "ci: the guide's host took a 20-byte file"
  exit 1
fi
diff "$pkg_work/guide/tiny.expected" "$pkg_work/guide/tiny.err"

echo "ci: examples/host/flip_folder.cpp, built with the guide's line"
# Written from the guide alone: it must build the way the guide says.
mkdir -p "$pkg_work/flip/pictures/sub"
cp examples/host/flip_folder.cpp "$pkg_work/flip/"
flip_line=${guide_line/host.cpp/-Wall -Wextra -Wpedantic -Wconversion -Werror flip_folder.cpp -o flip_folder}
(cd "$pkg_work/flip" &&
  env -i PATH="$PATH" PKG_CONFIG_PATH="$pkg_prefix/lib/pkgconfig" sh -c "$flip_line")
cp "$pkg_sample" "$pkg_work/flip/pictures/a.tga"
cp "$pkg_sample" "$pkg_work/flip/pictures/sub/b.tgap"
head -c 100 "$pkg_sample" >"$pkg_work/flip/pictures/sub/cut.tga"
cp "$pkg_work/flip/pictures/sub/cut.tga" "$pkg_work/flip/cut.tga"
if (cd / && env -i "$pkg_work/flip/flip_folder" "$pkg_work/flip/pictures") \
  >"$pkg_work/flip/out" 2>"$pkg_work/flip/err"; then
  echo "ci: flip_folder passed over a truncated file"
  exit 1
fi
cat "$pkg_work/flip/out" "$pkg_work/flip/err"
grep -qx "2 flipped, 1 failed" "$pkg_work/flip/out"
grep -qx "flip_folder: $pkg_work/flip/pictures/sub/cut.tga: cannot load (ZK_E_FILEREAD 0x8006000E)" \
  "$pkg_work/flip/err"
cmp "$pkg_work/flip/cut.tga" "$pkg_work/flip/pictures/sub/cut.tga"
test "$(find "$pkg_work/flip/pictures" -type f | wc -l)" = 3  # no temporary file left
# Each picture is the sample with its rows in the other order.
for flipped in a.tga sub/b.tgap; do
  build/release/bin/zkimg convert -q "$pkg_work/flip/pictures/$flipped" "$pkg_work/flip/flipped.pam"
  /usr/bin/python3 - "$pkg_work/guide/sample.pam" "$pkg_work/flip/flipped.pam" <<'PY'
import sys
def rows(path):
    data = open(path, "rb").read()
    start = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:start].decode().splitlines() if " " in line)
    size = int(fields["WIDTH"]) * int(fields["DEPTH"])
    return [data[start + r * size:start + (r + 1) * size] for r in range(int(fields["HEIGHT"]))]
sample, flipped = rows(sys.argv[1]), rows(sys.argv[2])
sys.exit(0 if flipped == sample[::-1] and flipped != sample else "flip_folder did not flip the rows")
PY
done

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
    cmake -G Ninja -S "$pkg_work/example" -B "$pkg_work/example-$tree" >/dev/null
  env -i PATH="$PATH" cmake --build "$pkg_work/example-$tree"
  run_example_host "$pkg_work/example-$tree/zk_host_example"
done
rm -rf "$pkg_work"
