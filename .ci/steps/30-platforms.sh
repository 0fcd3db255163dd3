# Sourced by .ci/run: the targets besides 64-bit Linux with g++.
#   1. clang, Debug, warnings as errors: the whole suite (the export check
#      included, since clang's Debug builds make more symbols visible);
#   2. 32-bit Linux (g++ -m32): the whole suite, then again under
#      AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. 64- and 32-bit Windows (mingw-w64): the suites under Wine (ctest keeps
#      one persistent wineserver per run), then zkimg.exe end to end against the
#      Linux build's output.

dpkg --print-foreign-architectures | grep -qx i386 || {
  dpkg --add-architecture i386
  apt_updated=0  # the new architecture's package lists are needed
}
ci_install clang googletest g++-multilib lib32asan8 lib32ubsan1 libpng-dev:i386 zlib1g-dev:i386 \
  libdeflate-dev:i386 \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386

# zkimg.exe keeps zkimg's promises: the same bytes as on Linux (PNG of every
# kind included), Windows paths
# (drive letters, backslashes, names beyond ASCII), ';' in ZK_MODULE_PATH,
# and a failed conversion that leaves the folder as it was.
check_zkimg_exe() {
  local build=$1 work
  work=$(mktemp -d)
  local -x WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all LC_ALL=C.UTF-8
  local exe=$build/bin/zkimg.exe
  windows_path() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
  # Run again only when Wine could not start zkimg.exe at all.
  run_exe() { sh cmake/toolchains/wine_run.sh wine "$exe" "$@"; }

  build/release/bin/zkimg convert samples/gradient_rle24.tga "$work/linux.pam"
  run_exe convert samples/gradient_rle24.tga "$work/windows.pam"
  cmp "$work/linux.pam" "$work/windows.pam"

  # PNG through the system's codec: every kind decodes as libpng decodes it,
  # and what zkimg.exe writes (grey, RGB, RGBA) libpng reads back the same.
  mkdir -p "$work/kinds"
  /usr/bin/python3 .ci/png_kinds.py "$work/kinds"
  local png base
  for png in "$work"/kinds/*.png; do
    base=${png%.png}
    build/release/bin/zkimg convert "$png" "$base.linux.pam"
    run_exe convert "$png" "$base.windows.pam"
    cmp "$base.linux.pam" "$base.windows.pam"
    run_exe convert "$png" "$base.windows.png"
    build/release/bin/zkimg convert "$base.windows.png" "$base.back.pam"
    cmp "$base.linux.pam" "$base.back.pam"
  done

  local folder="$work/Bilder größe ü"
  mkdir -p "$folder"
  cp samples/gradient_rle24.tga "$folder/verlauf-ß.tga"
  run_exe convert "$(windows_path "$folder/verlauf-ß.tga")" "$(windows_path "$folder")\\verlauf-ß.png"
  build/release/bin/zkimg convert "$folder/verlauf-ß.png" "$work/from-png.pam"
  cmp "$work/linux.pam" "$work/from-png.pam"
  run_exe convert "$folder/verlauf-ß.png" "$folder/zurück.tga"
  run_exe convert "$folder/zurück.tga" "$work/round-trip.pam"
  cmp "$work/linux.pam" "$work/round-trip.pam"

  mkdir -p "$work/modules ü"
  cp "$build/lib/zk/modules/tga.zkm" "$work/modules ü/"
  local modules
  modules=$(ZK_MODULE_PATH="$(windows_path "$work/missing");$(windows_path "$work/modules ü")" \
    run_exe modules | tr -d '\r')
  grep -qF "$(windows_path "$work/modules ü")\\tga.zkm" <<<"$modules"

  head -c 100 samples/gradient_rle24.tga >"$folder/cut.tga"
  cp "$work/linux.pam" "$folder/kept.pam"
  if run_exe convert "$folder/cut.tga" "$folder/kept.pam"; then
    echo "ci: zkimg.exe converted a truncated file"
    return 1
  fi
  cmp "$work/linux.pam" "$folder/kept.pam"
  # Refused by the writer, after the temporary file was made and opened.
  /usr/bin/python3 -c 'import sys; from PIL import Image; Image.new("RGB", (40000, 1)).save(sys.argv[1])' \
    "$folder/wide.png"
  if run_exe convert "$folder/wide.png" "$folder/wide.tga"; then
    echo "ci: zkimg.exe saved a TGA wider than the format holds"
    return 1
  fi
  # A batch is judged by the files its names lead to: an output that is a
  # hard link of another input (the same file index) is refused, and that
  # input is left as it was.
  mkdir -p "$work/batch/out"
  cp samples/gradient_rle24.tga "$work/batch/a.tga"
  cp samples/gradient_rle24.tga "$work/batch/b.tga"
  ln "$work/batch/b.tga" "$work/batch/out/a.png"
  if run_exe convert -o "$work/batch/out" --to png "$work/batch/a.tga" "$work/batch/b.tga"; then
    echo "ci: zkimg.exe wrote an output over another input of its batch"
    return 1
  fi
  cmp samples/gradient_rle24.tga "$work/batch/b.tga"
  local left
  left=$(ls -A "$folder")
  if grep -q 'zkimg-\|wide.tga' <<<"$left"; then
    echo "ci: zkimg.exe left files behind: $left"
    return 1
  fi
  # Ctrl+C on the console removes the file being written (a large PNG, whose
  # encoding takes seconds).
  /usr/bin/python3 -c 'import os, sys; from PIL import Image
Image.frombytes("RGB", (6000, 6000), os.urandom(6000 * 6000 * 3)).save(sys.argv[1], compress_level=0)' \
    "$work/large.png"
  build/release/bin/zkimg convert "$work/large.png" "$work/large.tga"
  /usr/bin/python3 .ci/interrupt_check.py wine "$exe" -- "$work/large.tga" "$folder/large.png"
  rm -rf "$work"
  echo "ci: zkimg.exe in $build keeps its promises"
}

# The module's live-object count is the interlocked increment and decrement.
check_interlocked_count() {
  local code
  code=$(objdump -d "$1/lib/zk/modules/tga.zkm")
  if ! grep -qE 'lock +(addl +\$0x1|incl)' <<<"$code" || ! grep -qE 'lock +(subl +\$0x1|decl)' <<<"$code"; then
    echo "ci: $1: no lock-prefixed increment and decrement in tga.zkm"
    return 1
  fi
}

for preset in clang-debug linux-x86 linux-x86-asan windows-x64 windows-x86; do
  ci_step "step 30-platforms.sh: $preset"
  if [[ $preset == clang-debug ]]; then
    # The clang build deflates PNG with zlib alone, as a build without
    # libdeflate does: the fallback keeps building and passing, and its
    # one-thread stream is held to libpng's byte for byte.
    cmake --preset "$preset" -DZK_USE_LIBDEFLATE=OFF
    grep -q "^ZK_USE_LIBDEFLATE:STRING=OFF" "build/$preset/CMakeCache.txt"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
  else
    cmake --workflow --preset "$preset"
  fi
  if [[ $preset == windows-* ]]; then
    check_interlocked_count "build/$preset"
    # One persistent wineserver for all of zkimg.exe's runs, as for the
    # suites, stopped however the checks end.
    (
      export WINEPREFIX=$PWD/build/$preset/wine-prefix
      trap 'sh cmake/toolchains/wine_server.sh stop wineserver >/dev/null' EXIT
      sh cmake/toolchains/wine_server.sh start wineserver >/dev/null
      check_zkimg_exe "build/$preset"
    )
  fi
done
