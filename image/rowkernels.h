// Whole-row pixel kernels shared by the operations: each works on a run of
// 24-bit pixels (bytes blue, green, red) in place or between rows. Each has
// a vector form for the processor's vector units and a plain form that gives
// the same bytes; vectorforms.h says which runs.
#pragma once

#include <cstdint>
#include <vector>

namespace rowkernels {

// Byte j of a run of pixels belongs to channel j % 3 (blue, green, red), for
// runs of up to three vectors of the widest vector unit: three vectors in a
// row start with the channels 0, then 64 % 3, then 128 % 3 of a pixel. The
// vector kernels that treat the channels apart load their lanes' channels
// from here.
inline constexpr int kChannelRun = 3 * 64;
struct CChannelOfByte {
    std::uint8_t m_channel[kChannelRun];
    constexpr CChannelOfByte()
        : m_channel()
    {
        for (int j = 0; j < kChannelRun; ++j)
            m_channel[j] = std::uint8_t(j % 3);
    }
};
alignas(64) inline constexpr CChannelOfByte kChannelOfByte;

// Every byte b becomes 255 - b.
void InvertBytes(std::uint8_t* bytes, std::int64_t count);
// Every byte b becomes table[b].
void MapBytes(std::uint8_t* bytes, std::int64_t count, const std::uint8_t (&table)[256]);
// A 256-entry byte mapping prepared for whole pictures: besides the table
// itself it holds the mapping of every pair of neighbouring bytes, through
// which the plain form maps two bytes with one load.
class CByteMap {
public:
    explicit CByteMap(const std::uint8_t (&table)[256]);
    // Every byte b becomes table[b].
    void Apply(std::uint8_t* bytes, std::int64_t count) const;

private:
    std::uint8_t m_table[256];
    std::vector<std::uint16_t> m_pairs; // entry b0 + 256 b1 holds table[b0] + 256 table[b1]
};

// Every byte c becomes ((c - 128) x percent) / 100 + 128 (the division
// truncating toward zero), clipped to 0..255. table must hold that mapping;
// it serves the factors the vector form does not.
void ScaleBytesAbout128(std::uint8_t* bytes, std::int64_t count, int percent, const std::uint8_t (&table)[256]);

// Every pixel becomes (v, v, v) with v = (R + G + B) / 3, truncated.
void GreyPixels(std::uint8_t* pixels, std::int64_t count);

// Writes (R, R, R), (G, G, G) and (B, B, B) of each of count source pixels
// to red, green and blue.
void SplitPixels(const std::uint8_t* source, std::int64_t count, std::uint8_t* red, std::uint8_t* green,
                 std::uint8_t* blue);
// Writes, for each of count pixels, the red channel of red, the green
// channel of green and the blue channel of blue to target.
void CombinePixels(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, std::int64_t count,
                   std::uint8_t* target);

} // namespace rowkernels
