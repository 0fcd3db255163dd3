// The run-length encoder: the packets of known rows, and for many random rows
// that the packets decode to the row, stay in the row and in the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "export/rle_encoder.h"
#include "support/tga_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Cat;
using test::Repeat;

// `count` pixels in which no two neighbours are equal.
Bytes Distinct(int count, std::size_t pixelBytes) {
    Bytes all;
    for (int i = 0; i < count; ++i) {
        // Consecutive values of i always differ in the low byte, even where it wraps from 255 to
        // 0, so neighbours differ. Pixel 128 of three bytes is 80 00 55.
        all.push_back(static_cast<std::uint8_t>(i));
        all.push_back(static_cast<std::uint8_t>(i >> 8));
        for (std::size_t b = 2; b < pixelBytes; ++b) all.push_back(0x55);
    }
    return all;
}

using EncodeFunction = std::uint8_t* (*)(std::uint8_t*, const std::uint8_t*, std::int32_t);

// Every size other than 3 gets the 32-bit encoder; the tests pass only 3 and 4.
EncodeFunction EncoderFor(std::size_t pixelBytes) {
    return pixelBytes == 3 ? tga::EncodeRow24 : tga::EncodeRow32;
}

// The worst row is all raw: its pixels plus one header for each started group of 128. For 129
// pixels of 3 bytes that is 387 + 2 = 389. A run of two or more saves at least one whole pixel,
// which outweighs the headers it adds: X, Y, Y, Z, X takes 15 bytes against a bound of 16.
std::size_t LongestOutput(std::size_t count, std::size_t pixelBytes) {
    return count * pixelBytes + (count + 127) / 128;
}

// Encodes into a heap block of exactly the longest possible output, so a
// write past it is caught by the sanitizers.
Bytes Encode(const Bytes& row, std::size_t pixelBytes) {
    const std::size_t count = row.size() / pixelBytes;
    const std::size_t room = LongestOutput(count, pixelBytes);
    // An empty row has room for 0 bytes; one byte is taken so that there is still a block to point
    // into.
    auto dest = std::make_unique<std::uint8_t[]>(room > 0 ? room : 1);
    const std::uint8_t* end =
        EncoderFor(pixelBytes)(dest.get(), row.data(), static_cast<std::int32_t>(count));
    const auto length = static_cast<std::size_t>(end - dest.get());
    EXPECT_LE(length, room);
    // EXPECT_LE does not stop the function, so the length is clamped to keep this copy inside the
    // block after a failure.
    return Bytes(dest.get(), dest.get() + std::min(length, room));
}

const Bytes X = {0x01, 0x02, 0x03};
const Bytes Y = {0x04, 0x05, 0x06};
const Bytes Z = {0x07, 0x08, 0x09};
const Bytes W = {0x01, 0x02, 0x03, 0x04};
const Bytes V = {0x05, 0x06, 0x07, 0x08};
// Differs from W in the fourth byte only, so an encoder comparing just three bytes would wrongly
// make a run of the two.
const Bytes WOtherAlpha = {0x01, 0x02, 0x03, 0x05};
const Bytes XOtherRed = {0x01, 0x02, 0x04};

struct PacketCase {
    std::string name;
    std::size_t pixelBytes;
    Bytes row;
    Bytes packets;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// a dump of both byte vectors.
void PrintTo(const PacketCase& c, std::ostream* out) { *out << c.name; }

// In a header the low seven bits hold the pixel count less one, and the top bit marks a run, which
// stores its pixel once. So 0x82 is a run of three and 0x01 is followed by two raw pixels. One
// packet holds at most 128 pixels, which is why the lengths around 128 and 256 each have a case.
std::vector<PacketCase> PacketCases() {
    // Kept in named vectors because the slices below need both iterators from one vector. The
    // slices split after 128 pixels: 384 bytes at 3 bytes each, 512 at 4.
    const Bytes distinct129 = Distinct(129, 3);
    const Bytes distinct128 = Distinct(128, 3);
    const Bytes distinct129x4 = Distinct(129, 4);
    return {
        {"Empty", 3, {}, {}},
        {"SinglePixel", 3, X, Cat({{0x00}, X})},
        {"TwoEqualFormARun", 3, Cat({X, X}), Cat({{0x81}, X})},
        {"RunThenRaw", 3, Cat({X, X, Y, Z}), Cat({{0x81}, X, {0x01}, Y, Z})},
        {"RawThenRun", 3, Cat({X, Y, Z, Z, Z}), Cat({{0x01}, X, Y, {0x82}, Z})},
        {"LastByteCounts", 3, Cat({X, XOtherRed}), Cat({{0x01}, X, XOtherRed})},
        {"Run128", 3, Repeat(X, 128), Cat({{0xFF}, X})},
        {"Run129", 3, Repeat(X, 129), Cat({{0xFF}, X, {0x00}, X})},
        {"Run130", 3, Repeat(X, 130), Cat({{0xFF}, X, {0x81}, X})},
        {"Run256", 3, Repeat(X, 256), Cat({{0xFF}, X, {0xFF}, X})},
        {"Run257", 3, Repeat(X, 257), Cat({{0xFF}, X, {0xFF}, X, {0x00}, X})},
        // The one pixel left over from a long run opens a raw packet that
        // the following single pixels join.
        {"Run129ThenSingles", 3, Cat({Repeat(X, 129), Y, Z}), Cat({{0xFF}, X, {0x02}, X, Y, Z})},
        {"Raw129", 3, distinct129,
         Cat({{0x7F},
              Bytes(distinct129.begin(), distinct129.begin() + 384),
              {0x00},
              Bytes(distinct129.begin() + 384, distinct129.end())})},
        {"FullRawThenRun", 3, Cat({distinct128, X, X}), Cat({{0x7F}, distinct128, {0x81}, X})},
        {"RunBetweenRaws", 3, Cat({X, Y, Y, Z, X}), Cat({{0x00}, X, {0x81}, Y, {0x01}, Z, X})},
        {"FourByteRun", 4, Cat({W, W}), Cat({{0x81}, W})},
        {"FourByteSingle", 4, W, Cat({{0x00}, W})},
        {"FourByteRunThenSingle", 4, Cat({W, W, V}), Cat({{0x81}, W, {0x00}, V})},
        {"FourByteAlphaCounts", 4, Cat({W, WOtherAlpha}), Cat({{0x01}, W, WOtherAlpha})},
        {"FourByteRun129", 4, Repeat(W, 129), Cat({{0xFF}, W, {0x00}, W})},
        {"FourByteRaw129", 4, distinct129x4,
         Cat({{0x7F},
              Bytes(distinct129x4.begin(), distinct129x4.begin() + 512),
              {0x00},
              Bytes(distinct129x4.begin() + 512, distinct129x4.end())})},
    };
}

class EncodeRowPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(EncodeRowPackets, GivesThePackets) {
    const PacketCase& c = GetParam();
    EXPECT_EQ(Encode(c.row, c.pixelBytes), c.packets);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, EncodeRowPackets, ::testing::ValuesIn(PacketCases()),
                         [](const auto& info) { return info.param.name; });

TEST(EncodeRow, CountOfZeroOrLessWritesNothing) {
    std::uint8_t dest[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::uint8_t src[8] = {};
    // The count is signed, so an encoder that turned it into an unsigned size or looped until it
    // hit zero would run far past both buffers.
    for (std::int32_t count : {0, -1, -32768}) {
        // The return value is the end of the output, so getting dest itself back means a length of
        // 0.
        EXPECT_EQ(tga::EncodeRow24(dest, src, count), dest);
        EXPECT_EQ(tga::EncodeRow32(dest, src, count), dest);
    }
    for (std::uint8_t b : dest) EXPECT_EQ(b, 0xEE);
}

// A reference decoder that checks the packets as it goes. It refuses a packet
// that runs past `count` pixels or past the end of the output.
struct Decoded {
    bool ok = true;
    std::string fault;
    // After a failure this holds the pixels decoded up to the faulty packet.
    Bytes row;
};

// Besides decoding, this insists on the tight form: no run of one pixel, no equal neighbours
// inside a raw packet, and no raw packet after one that still had room. Such packets would decode
// correctly but are not what the encoders should give, so comparing the rows alone would miss
// them.
Decoded DecodePackets(const Bytes& packets, std::size_t count, std::size_t pixelBytes) {
    Decoded d;
    std::size_t at = 0;
    std::size_t pixels = 0;
    bool lastWasShortRaw = false;
    // Gives back a copy of the state so far. The byte it reports is usually the one after the
    // header, since the header has been read by then.
    const auto fail = [&](const std::string& why) {
        d.ok = false;
        d.fault = why + " at byte " + std::to_string(at);
        return d;
    };
    while (at < packets.size()) {
        const std::uint8_t h = packets[at++];
        // The stored count is one less than the real one: 0x81 gives 2 pixels and 0xFF gives 128.
        const std::size_t n = static_cast<std::size_t>(h & 0x7F) + 1;
        if (pixels + n > count) return fail("packet crosses the row's end");
        const bool run = (h & 0x80) != 0;
        const std::size_t valueBytes = run ? pixelBytes : n * pixelBytes;
        // Must come before the pixels are touched, as the code below reads valueBytes bytes from
        // this position without further checks.
        if (at + valueBytes > packets.size()) return fail("packet runs past the output");
        if (run) {
            if (n == 1) return fail("run packet of one pixel");
            for (std::size_t i = 0; i < n; ++i) {
                d.row.insert(d.row.end(), packets.begin() + static_cast<std::ptrdiff_t>(at),
                             packets.begin() + static_cast<std::ptrdiff_t>(at + pixelBytes));
            }
            lastWasShortRaw = false;
        } else {
            // The two raw packets could have been one, saving a header byte.
            if (lastWasShortRaw) return fail("raw packet after a raw packet that was not full");
            // Compares pixel i - 1 with pixel i, so a raw packet of one pixel has nothing to
            // check.
            for (std::size_t i = 1; i < n; ++i) {
                const std::uint8_t* previous = packets.data() + at + (i - 1) * pixelBytes;
                if (std::memcmp(previous, previous + pixelBytes, pixelBytes) == 0) {
                    return fail("equal neighbours inside a raw packet");
                }
            }
            d.row.insert(d.row.end(), packets.begin() + static_cast<std::ptrdiff_t>(at),
                         packets.begin() + static_cast<std::ptrdiff_t>(at + valueBytes));
            // A raw packet of 128 pixels is full, so another raw packet may rightly follow it.
            lastWasShortRaw = n < 128;
        }
        at += valueBytes;
        pixels += n;
    }
    // Too many pixels were refused inside the loop, so a difference here means too few. An empty
    // row with no packets passes.
    if (pixels != count) return fail("row ends early");
    return d;
}

// A row of runs of random length; neighbouring runs sometimes share a value.
Bytes RandomRow(std::mt19937& rng, std::size_t pixelBytes) {
    // From 0 to 699 pixels, so empty rows come up too.
    const std::size_t count = rng() % 700;
    Bytes palette;
    // With so few colours, neighbouring runs often join into a longer one, which the encoder has
    // to see as a single run.
    const std::size_t colours = 1 + rng() % 6;
    for (std::size_t i = 0; i < colours * pixelBytes; ++i) {
        palette.push_back(static_cast<std::uint8_t>(rng()));
    }
    Bytes row;
    std::size_t pixels = 0;
    while (pixels < count) {
        std::size_t run;
        // Half of the draws give single pixels, which build raw packets. The others give runs of 2
        // to 5, runs of 126 to 131 around the packet limit, and runs of up to 300 that need
        // several packets.
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2: run = 1; break;
        case 3: run = 2 + rng() % 4; break;
        case 4: run = 126 + rng() % 6; break;
        default: run = 1 + rng() % 300; break;
        }
        // Cuts the last run so that the row has exactly count pixels. Both sides are at least 1
        // here, so the loop always moves on.
        run = std::min(run, count - pixels);
        const std::size_t colour = rng() % colours;
        for (std::size_t i = 0; i < run; ++i) {
            row.insert(row.end(),
                       palette.begin() + static_cast<std::ptrdiff_t>(colour * pixelBytes),
                       palette.begin() + static_cast<std::ptrdiff_t>((colour + 1) * pixelBytes));
        }
        pixels += run;
    }
    return row;
}

class EncodeRowProperty : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EncodeRowProperty, RandomRowsDecodeBackWithinTheBound) {
    const std::size_t pixelBytes = GetParam();
    // The seed is fixed for each pixel size and the generator's sequence is set by the C++
    // standard, so a trial number from a failure message leads to the same row again.
    std::mt19937 rng(20240611u + static_cast<unsigned>(pixelBytes));
    for (int trial = 0; trial < 3000; ++trial) {
        const Bytes row = RandomRow(rng, pixelBytes);
        const std::size_t count = row.size() / pixelBytes;
        const Bytes packets = Encode(row, pixelBytes);
        ASSERT_LE(packets.size(), LongestOutput(count, pixelBytes)) << "trial " << trial;
        const Decoded decoded = DecodePackets(packets, count, pixelBytes);
        ASSERT_TRUE(decoded.ok) << decoded.fault << ", trial " << trial << ", " << count
                                << " pixels";
        ASSERT_EQ(decoded.row, row) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, EncodeRowProperty, ::testing::Values(3u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// The encoder as the packets are defined, a run of equal pixels at a time
// through three states: 0 no open packet, 1 the last packet was a run, 2 a
// raw packet is open and may grow. The encoders must give its bytes exactly.
Bytes StateMachineEncode(const Bytes& row, std::size_t pixelBytes) {
    Bytes out;
    int state = 0;
    std::size_t rawHeader = 0;
    const std::size_t count = row.size() / pixelBytes;
    for (std::size_t i = 0; i < count;) {
        // Points at the first pixel of the run. It is fixed before i moves past the run, so put
        // still copies the right pixel afterwards.
        const auto value = row.begin() + static_cast<std::ptrdiff_t>(i * pixelBytes);
        const auto put = [&] {
            out.insert(out.end(), value, value + static_cast<std::ptrdiff_t>(pixelBytes));
        };
        std::size_t run = 1;
        // Measures the whole run with no limit at 128; it is cut into packets further down.
        while (i + run < count && std::equal(value, value + static_cast<std::ptrdiff_t>(pixelBytes),
                                             value + static_cast<std::ptrdiff_t>(run * pixelBytes)))
            ++run;
        i += run;
        const auto openRaw = [&] {
            // Kept as an index because out may move its bytes when it grows, which would leave a
            // pointer dangling.
            rawHeader = out.size();
            out.push_back(0);
            state = 2;
            put();
        };
        if (run == 1 && state == 2) {
            // Each joining pixel raises the stored count by one. At 0x7F the packet holds 128
            // pixels and is closed, so the next single pixel opens a new one.
            ++out[rawHeader];
            put();
            if (out[rawHeader] == 0x7F) state = 0;
        } else if (run == 1) {
            openRaw();
        } else {
            // Ends any open raw packet. openRaw below may set the state to 2 again for a leftover
            // pixel.
            state = 1;
            // The test is > and not >=, so a run of 256 gives one packet here and leaves 128 for
            // the code below, while 257 gives two and leaves 1.
            for (; run > 128; run -= 128) {
                out.push_back(0xFF);
                put();
            }
            if (run >= 2) {
                // For 2 to 128 pixels this is 0x80 plus the count less one: 2 gives 0x81 and 128
                // gives 0xFF.
                out.push_back(static_cast<std::uint8_t>(run + 127));
                put();
            } else {
                // One pixel is left, as from a run of 129. It opens a raw packet that later single
                // pixels can join.
                openRaw();
            }
        }
    }
    return out;
}

// This test belongs to the suite instantiated above, so it also runs for both pixel sizes. Its
// seeds differ from those of the decoding test, so it sees other rows.
TEST_P(EncodeRowProperty, GivesTheStateMachinesBytes) {
    const std::size_t pixelBytes = GetParam();
    std::mt19937 rng(7u + static_cast<unsigned>(pixelBytes));
    for (int trial = 0; trial < 3000; ++trial) {
        const Bytes row = RandomRow(rng, pixelBytes);
        // Comparing bytes is stricter than decoding: it also fixes where long runs are split and
        // which packet a leftover pixel goes to.
        ASSERT_EQ(Encode(row, pixelBytes), StateMachineEncode(row, pixelBytes))
            << "trial " << trial << ", " << row.size() / pixelBytes << " pixels";
    }
}

}  // namespace
