// FltTgaInternals: white-box access to zk_FltTGA's members and private
// reading steps (the filter names this class its friend), and TgaFilter, a
// filter object made by the module's factory and released at scope end.
//
//   test::TgaFilter filter;
//   FltTgaInternals::Attach(*filter, stream, &image);  // stream, image; header read
//   EXPECT_EQ(FltTgaInternals::DecodeGray(*filter), S_OK);
#pragma once

#include <cstdint>

#include "filter/flt_tga.h"

// In the global namespace, where the filter's friend declaration names it.
class FltTgaInternals {
public:
    // Members.
    static zk_Stream*& Stream(zk_FltTGA& filter) { return filter.stream; }
    static zk_Image*& Image(zk_FltTGA& filter) { return filter.image; }
    static tga::TgaHeader& Header(zk_FltTGA& filter) { return filter.header; }
    static tga::TgaFooter& Footer(zk_FltTGA& filter) { return filter.footer; }
    static tga::TgaExtension& Extension(zk_FltTGA& filter) { return filter.extension; }

    // Reading steps.
    static bool ReadExact(zk_FltTGA& f, void* buffer, std::uint32_t n) {
        return f.ReadExact(buffer, n);
    }
    static bool ProbeFooter(zk_FltTGA& filter) { return filter.ProbeFooter(); }
    static bool ReadHeader(zk_FltTGA& filter) { return filter.ReadHeader(); }
    static bool SkipIdAndColorMap(zk_FltTGA& f, bool skipColorMap) {
        return f.SkipIdAndColorMap(skipColorMap);
    }

    // Decoders.
    static HRESULT DecodeTrueColor24(zk_FltTGA& filter) { return filter.DecodeTrueColor24(); }
    static HRESULT DecodeTrueColor32(zk_FltTGA& filter) { return filter.DecodeTrueColor32(); }
    static HRESULT DecodeColorMapped(zk_FltTGA& filter) { return filter.DecodeColorMapped(); }
    static HRESULT DecodeGray(zk_FltTGA& filter) { return filter.DecodeGray(); }
    static HRESULT ReadIndexRows(zk_FltTGA& filter) { return filter.ReadIndexRows(); }

    // Sets the filter's stream and image, rewinds the stream and reads the
    // header, leaving the stream right after it, as a decoder expects. False
    // when the header cannot be read.
    static bool Attach(zk_FltTGA& filter, zk_Stream& stream, zk_Image* image);
};

namespace test {

// A zk_FltTGA from the module's factory; Release at scope end.
class TgaFilter {
public:
    TgaFilter();
    ~TgaFilter();
    TgaFilter(const TgaFilter&) = delete;
    TgaFilter& operator=(const TgaFilter&) = delete;

    zk_FltTGA& operator*() const { return *filter_; }
    zk_FltTGA* operator->() const { return filter_; }
    zk_FltTGA* get() const { return filter_; }

private:
    zk_FltTGA* filter_ = nullptr;
};

}  // namespace test
