// Plain reference implementations of the neighbourhood filters for the core
// tests: a working copy read pixel by pixel, a straightforward loop per
// output pixel, and a literal stable sort for the median. The engine's
// results are compared with these bit for bit.
#pragma once

#include "imagefixtures.h"

#include "image/neighbourhood.h"
#include "image/parallel.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace oracle {

// A picture as a plain array of packed colours, row by row.
struct CPicture {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<DWORD> pixels;

    bool Has(int x, int y) const { return x >= 0 && x < nWidth && y >= 0 && y < nHeight; }
    DWORD At(int x, int y) const { return pixels[std::size_t(y) * nWidth + x]; }
};

inline int Red(DWORD c)
{
    return int(c & 0xFF);
}
inline int Green(DWORD c)
{
    return int((c >> 8) & 0xFF);
}
inline int Blue(DWORD c)
{
    return int((c >> 16) & 0xFF);
}
inline int Sum(DWORD c)
{
    return Red(c) + Green(c) + Blue(c);
}

// The selection rectangle of image (inside the picture) as a working copy.
inline CPicture WorkingCopy(const CDibImage& image, const RECT& rect)
{
    CPicture work;
    work.nWidth = rect.right - rect.left;
    work.nHeight = rect.bottom - rect.top;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            work.pixels.push_back(fixtures::PixelAt(image, x, y));
    return work;
}

using PixelRule = std::function<DWORD(const CPicture&, int, int)>;

// A size x size kernel given row by row as it lies on the image
// (weights[size * r + c] weighs column x - half + c, row y - half + r).
inline PixelRule Kernel(std::vector<int> weights, int size, int divisor, int bias)
{
    return [=](const CPicture& work, int x, int y) {
        const int half = size / 2;
        std::int64_t sums[3] = {0, 0, 0};
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                const int sx = x - half + c, sy = y - half + r;
                if (!work.Has(sx, sy))
                    continue;
                const DWORD s = work.At(sx, sy);
                const std::int64_t w = weights[std::size_t(size * r + c)];
                sums[0] += w * Red(s);
                sums[1] += w * Green(s);
                sums[2] += w * Blue(s);
            }
        DWORD result = 0;
        for (int k = 0; k < 3; ++k) {
            std::int64_t v = sums[k] / divisor + bias;
            v = std::min<std::int64_t>(v, 255);
            v = std::max<std::int64_t>(v, 0);
            result |= DWORD(v) << (8 * k);
        }
        return result;
    };
}

inline PixelRule Mean(int size)
{
    return [=](const CPicture& work, int x, int y) {
        const int half = size / 2;
        int sums[3] = {0, 0, 0};
        for (int sy = y - half; sy <= y + half; ++sy)
            for (int sx = x - half; sx <= x + half; ++sx)
                if (work.Has(sx, sy)) {
                    sums[0] += Red(work.At(sx, sy));
                    sums[1] += Green(work.At(sx, sy));
                    sums[2] += Blue(work.At(sx, sy));
                }
        return fixtures::Rgb(sums[0] / (size * size), sums[1] / (size * size), sums[2] / (size * size));
    };
}

inline PixelRule Median(int size)
{
    return [=](const CPicture& work, int x, int y) {
        const int half = size / 2;
        std::vector<DWORD> samples;
        for (int sx = x - half; sx <= x + half; ++sx)
            for (int sy = y - half; sy <= y + half; ++sy)
                if (work.Has(sx, sy))
                    samples.push_back(work.At(sx, sy));
        std::stable_sort(samples.begin(), samples.end(), [](DWORD a, DWORD b) { return Sum(a) < Sum(b); });
        return samples[samples.size() / 2];
    };
}

// Every pixel of image after the filter rule runs over rect: the pixels of
// rect computed from the working copy, all others unchanged.
inline std::vector<DWORD> Expected(const CDibImage& image, const RECT& rect, const PixelRule& rule)
{
    std::vector<DWORD> result = fixtures::AllPixels(image);
    const CPicture work = WorkingCopy(image, rect);
    for (int y = 0; y < work.nHeight; ++y)
        for (int x = 0; x < work.nWidth; ++x)
            result[std::size_t(rect.top + y) * image.GetWidth() + rect.left + x] = rule(work, x, y);
    return result;
}

// A random picture whose channels come from a few levels, so that equal
// channel sums of different colours are common, with a random selection
// inside it.
inline RECT MakeRandomPicture(CDibImage& image, std::mt19937& random, int width, int height)
{
    static constexpr int kLevels[] = {0, 10, 20, 30, 40, 128, 200, 255};
    std::uniform_int_distribution<int> level(0, 7);
    fixtures::Make24(image, width, height, [&](int, int) {
        return fixtures::Rgb(kLevels[level(random)], kLevels[level(random)], kLevels[level(random)]);
    });
    std::uniform_int_distribution<int> left(0, width - 1), top(0, height - 1);
    RECT rect;
    rect.left = left(random);
    rect.top = top(random);
    rect.right = std::uniform_int_distribution<int>(rect.left + 1, width)(random);
    rect.bottom = std::uniform_int_distribution<int>(rect.top + 1, height)(random);
    fixtures::Select(image, rect.left, rect.top, rect.right, rect.bottom);
    return rect;
}

// Runs a filter through FilterPixel alone: it offers no row path, so the
// engine calls FilterPixel for every pixel.
class CPerPixelFilter : public CPixelFilter {
public:
    explicit CPerPixelFilter(CPixelFilter& inner)
        : m_pInner(&inner)
    {
    }
    DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) override
    {
        return m_pInner->FilterPixel(work, pixels, x, y);
    }
    BOOL IsValid() const override { return m_pInner->IsValid(); }

private:
    CPixelFilter* m_pInner;
};

// Sets the worker count for one scope.
class CWorkerThreads {
public:
    explicit CWorkerThreads(int count) { SetWorkerThreads(count); }
    ~CWorkerThreads() { SetWorkerThreads(0); }
};

// Compares the engine with rule on random pictures and selections: several
// small ones and one large enough to be split across threads, each at 1, 2
// and 7 worker threads and once through FilterPixel alone. Returns a text
// naming the first mismatch, or an empty text.
inline std::string CompareWithEngine(CPixelFilter& filter, const PixelRule& rule, unsigned seed)
{
    std::mt19937 random(seed);
    struct CSize {
        int width, height;
    };
    std::vector<CSize> sizes = {{1, 1}, {2, 3}, {9, 1}, {1, 8}};
    std::uniform_int_distribution<int> side(1, 17);
    for (int i = 0; i < 8; ++i)
        sizes.push_back({side(random), side(random)});
    sizes.push_back({230, 140});
    for (const CSize& size : sizes) {
        CDibImage original;
        RECT rect = MakeRandomPicture(original, random, size.width, size.height);
        if (size.width > 100) {
            // Wide enough that the rows are shared out among the workers.
            rect = RECT{1, 2, size.width - 3, size.height - 1};
            fixtures::Select(original, rect.left, rect.top, rect.right, rect.bottom);
        }
        const std::vector<DWORD> expected = Expected(original, rect, rule);
        for (int threads : {1, 2, 7, 0}) {
            CDibImage image(original);
            int result;
            if (threads > 0) {
                CWorkerThreads workers(threads);
                result = image.ApplyNeighbourhoodFilter(filter);
            } else {
                CPerPixelFilter perPixel(filter);
                result = image.ApplyNeighbourhoodFilter(perPixel);
            }
            const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height) + " threads "
                                      + (threads ? std::to_string(threads) : std::string("per pixel"));
            if (result != 1)
                return "failed on " + where;
            const std::vector<DWORD> actual = fixtures::AllPixels(image);
            for (std::size_t i = 0; i < actual.size(); ++i)
                if (actual[i] != expected[i])
                    return "pixel " + std::to_string(i % size.width) + "," + std::to_string(i / size.width)
                           + " differs on " + where;
        }
    }
    return {};
}

} // namespace oracle
