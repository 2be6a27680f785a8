/*
 * Decides whether a picture of a claimed size can be decoded, builds the packed DIB block its
 * pixels go into, and words the reasons for a refusal. DibBlockBytes is the shared sum:
 * CheckPictureSize judges by it and MakeDibBlock allocates by it, so both keep to MAX_DIB_BYTES. A
 * reader calls CheckDensity and CheckPictureSize once it knows the width and height, and
 * MakeDibBlock only after both pass. The byte sink at the end collects what an encoder writes and
 * turns a failed allocation into a lasting failure flag.
 */
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

std::uint64_t DibBlockBytes(LONG width, LONG height, int bits, int colours)
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::uint64_t stride = DibStride(width, bits);
    // With the stride below 2^31 and the height a positive 32-bit number, the product below stays
    // under 2^62 and the sum cannot wrap.
    if (stride > 0x7FFFFFFF)
        return 0;
    return sizeof(BITMAPINFOHEADER) + std::uint64_t(colours) * sizeof(RGBQUAD) + stride * std::uint64_t(height);
}

std::uint64_t AvailableMemory()
{
    std::uint64_t available = UINT64_MAX;
    std::ifstream info("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0, memory = 0, swap = 0;
    bool found = false;
    // Each turn takes a name and a number; ignore then drops the rest of the line, such as " kB".
    // The figures are in units of 1024 bytes: 2000 available and 500 of free swap give 2,560,000
    // bytes.
    while (info >> key >> value) {
        if (key == "MemAvailable:") {
            memory = value * 1024;
            found = true;
        } else if (key == "SwapFree:") {
            swap = value * 1024;
        }
        info.ignore(64, '\n');
    }
    // Without a MemAvailable line the figure stays at UINT64_MAX, so the memory test refuses
    // nothing unless the process has a limit.
    if (found)
        available = memory + swap;
    // The process's own address-space limit, when it has one.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min<std::uint64_t>(available, limit.rlim_cur);
    return available;
}

bool CheckPictureSize(LONG width, LONG height, int bits, bool alpha, std::uint64_t extraBytes, std::string& reason)
{
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::uint64_t block = DibBlockBytes(width, height, bits, bits <= 8 ? 1 << bits : 0);
    // Tested before the block size, which is 0 for these pictures too and would give the wrong
    // reason.
    if (width <= 0 || height <= 0) {
        reason = FormatString(LoadStringText(IDS_REASON_NO_PICTURE), w, h);
        return false;
    }
    if (block == 0 || block > MAX_DIB_BYTES) {
        reason = FormatString(LoadStringText(IDS_REASON_TOO_LARGE), w, h);
        return false;
    }
    // The alpha plane takes one byte a pixel. At 1000 x 1000, 24 bits and alpha, the need is 40 +
    // 3,000,000 + 1,000,000 bytes, plus extraBytes.
    const std::uint64_t plane = alpha ? std::uint64_t(width) * std::uint64_t(height) : 0;
    if (block + plane + extraBytes > AvailableMemory()) {
        reason = FormatString(LoadStringText(IDS_REASON_NO_MEMORY), w, h);
        return false;
    }
    return true;
}

bool CheckDensity(LONG width, LONG height, std::uint64_t fileBytes, double perByte, std::string& reason)
{
    // Small pictures pass whatever their file: a few header bytes may stand
    // for them.
    const double pixels = double(width) * double(height);
    // Up to 256 x 256 pixels the file size does not matter. A picture without pixels passes here
    // as well and is left to CheckPictureSize.
    if (pixels <= 65536.0 || pixels <= perByte * double(fileBytes))
        return true;
    reason = FormatString(LoadStringText(IDS_REASON_BOMB), std::to_string(width), std::to_string(height));
    return false;
}

std::string LibraryReason(const char* library, const std::string& message)
{
    // Trailing line ends, blanks and full stops go, so that the message can stand inside the
    // resource's sentence.
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return FormatString(LoadStringText(IDS_REASON_LIBRARY), library, text);
}

std::string TruncatedReason()
{
    return LoadStringText(IDS_REASON_TRUNCATED);
}

std::string UnsupportedReason(const std::string& what)
{
    return FormatString(LoadStringText(IDS_REASON_UNSUPPORTED), what);
}

void FillGreyTable(RGBQUAD (&table)[256])
{
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

HDIB MakeDibBlock(LONG width, LONG height, int bits, const RGBQUAD* table, int colours)
{
    RGBQUAD grey[256];
    if (bits == 8 && !table) {
        FillGreyTable(grey);
        table = grey;
        colours = 256;
    }
    // The table always has every entry of its depth (unused ones black), so
    // that any index a file holds names a colour.
    const int entries = bits <= 8 ? 1 << bits : 0;
    // At 24 bits entries is 0, so a caller may pass a null table with any count and nothing is
    // copied from it.
    colours = std::clamp(colours, 0, entries);
    const std::uint64_t bytes = DibBlockBytes(width, height, bits, entries);
    if (bytes == 0 || bytes > MAX_DIB_BYTES)
        return nullptr;
    HDIB block = GlobalAlloc(bytes);
    CGlobalLock lock(block);
    if (!lock) {
        GlobalFree(block);
        return nullptr;
    }
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = WORD(bits);
    info.biCompression = BI_RGB;
    info.biSizeImage = DWORD(DibStride(width, bits) * std::uint64_t(height));
    // biClrUsed stays 0, which in a DIB means the full table for the depth, as laid out here.
    std::memcpy(lock.Bytes(), &info, sizeof info);
    if (colours > 0)
        std::memcpy(lock.Bytes() + sizeof info, table, std::size_t(colours) * sizeof(RGBQUAD));
    return block;
}

bool CByteSink::Append(const void* bytes, std::size_t count) noexcept
{
    // One failed append makes all later ones fail, so the output can never have a gap in the
    // middle.
    if (m_bFailed)
        return false;
    try {
        const BYTE* first = static_cast<const BYTE*>(bytes);
        m_bytes.insert(m_bytes.end(), first, first + count);
        return true;
    } catch (...) {
        m_bFailed = true;
        return false;
    }
}

void CByteSink::Reserve(std::size_t count) noexcept
{
    // Reserving only saves later growth. A failure here is dropped without setting m_bFailed,
    // since Append may still find room.
    try {
        m_bytes.reserve(count);
    } catch (...) {
    }
}
