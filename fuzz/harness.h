// The fuzz targets' shared harness. Each target is one function over the
// fuzzer's bytes; the libFuzzer entry points, the replay program and the
// regression test all call the same functions. A function returns false when
// a property it checks did not hold (the fuzz targets then trap); memory
// errors and leaks are left to the sanitizers, and to the allocator's count
// of live blocks, which must be back where it started after every run.
//
// The module is driven as a host drives it: a filter object from the
// module's factory, streams over memory, host images. Images are capped at
// kImageByteLimit bytes of pixels (the host's byte limit, which the
// recording image is made to keep too), so a 40-byte file cannot ask for
// 4 GiB, and runs stay fast.
//
// fuzz_load and fuzz_read_info: two option bytes, then the file.
//   byte 0  bits 0-1  where Load puts the picture: 0 and 3 a new image from
//                     CreateInterface, 1 the caller's zk::Image made beforehand
//                     (3 x 2 pixels, format of bits 2-3), 2 the caller's
//                     recording image (accepts sizes of 0 and below, guard bytes
//                     around every row)
//           bits 2-3  format of that zk::Image: Gray8 + value
//           bit 7     fail the n-th allocation of the operation, n = bits 4-6 + 1
//   byte 1  bit 7     fault the stream's call number (bits 0-3) + 1, of the kind
//                     of bits 4-5: 0 a Read that fails and delivers nothing,
//                     1 a Read that delivers nothing and claims success, 2 a Read
//                     that delivers at most 7 bytes and claims success, 3 a Seek
//                     that fails
//
// fuzz_round_trip: the image is made from the input, saved, loaded back, and
// must come back pixel for pixel (Gray8 and Indexed8 as Bgr24 with the grey
// level or palette colour, Bgr24 as Bgr24, Bgra32 as Bgra32).
//   byte 0     bits 0-1  format: Gray8 + value
//              bit 2     load back into the caller's recording image
//              bit 7     fail the n-th allocation of Save and Load, n = bits 4-6 + 1
//   bytes 1-2  width - 1, little-endian, taken modulo kRoundTripMostSide
//   bytes 3-4  height - 1, likewise; lowered until the image holds at most
//              kRoundTripPixelBytes bytes (or is one row high)
//   the rest   the palette and the pixels, repeated as often as needed (zeros
//              when there is nothing)
// An image wider or taller than a TGA file can count must be refused, with
// nothing written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

inline constexpr std::uint64_t kImageByteLimit = std::uint64_t{16} << 20;
inline constexpr std::uint32_t kRoundTripMostSide = 32800;  // a little past 32767
inline constexpr std::uint64_t kRoundTripPixelBytes = std::uint64_t{64} << 10;
inline constexpr std::size_t kOptionBytes = 2;  // fuzz_load and fuzz_read_info

bool RunLoad(const std::uint8_t* data, std::size_t size);
bool RunReadInfo(const std::uint8_t* data, std::size_t size);
bool RunRoundTrip(const std::uint8_t* data, std::size_t size);
// zkimg's PNG reader and writer (png_targets.cpp), where zkimg reads PNG
// with libpng: fuzz_png_load takes the whole input as the file, and checks
// that what zkimg's one-call reader takes, libpng reads to the same pixels;
// fuzz_png_round_trip makes an image of the input as that function says,
// writes it as PNG and reads it back, pixel for pixel.
bool RunPngLoad(const std::uint8_t* data, std::size_t size);
bool RunPngRoundTrip(const std::uint8_t* data, std::size_t size);

using TargetFunction = bool (*)(const std::uint8_t* data, std::size_t size);

// The function of the target named `name` ("fuzz_load", "fuzz_read_info",
// "fuzz_round_trip", and where built "fuzz_png_load", "fuzz_png_round_trip"),
// null for any other name.
TargetFunction FindTarget(std::string_view name);

}  // namespace fuzz
