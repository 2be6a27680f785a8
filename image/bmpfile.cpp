#include "bmpfile.h"

#include "parallel.h"
#include "rle.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>

namespace {

constexpr WORD BMP_MAGIC = 0x4D42; // "BM"
constexpr std::uint64_t FILE_HEADER_BYTES = sizeof(BITMAPFILEHEADER);
constexpr std::uint64_t INFO_HEADER_BYTES = sizeof(BITMAPINFOHEADER);
constexpr std::uint64_t CORE_HEADER_BYTES = sizeof(BITMAPCOREHEADER);
constexpr std::uint64_t MASK_BYTES = 3 * sizeof(DWORD);

// Pixel access works with int offsets, so no picture may need more.
constexpr std::uint64_t MAX_PIXEL_BYTES = 0x7FFFFFFF;
// Large pictures are read in parts of this size on the worker threads, each
// part counting as this much work.
constexpr std::uint64_t PARALLEL_READ_PART = std::uint64_t(2) << 20;
constexpr std::int64_t PARALLEL_READ_COST = std::int64_t(1) << 16;
// Colour tables are measured in 16-bit byte counts.
constexpr std::uint64_t MAX_TABLE_ENTRIES = 0xFFFF / sizeof(RGBQUAD);

// The header forms the reader knows, by size field.
enum class HeaderKind {
    core,      // 12 bytes, 16-bit sizes, three-byte colour-table entries
    info,      // 40 bytes
    infoMasks, // 108, 124 bytes: information form with the masks inside
};

struct CHeaderForm {
    DWORD size;
    HeaderKind kind;
};

constexpr CHeaderForm HEADER_FORMS[] = {
    {12, HeaderKind::core},
    {40, HeaderKind::info},
    {108, HeaderKind::infoMasks},
    {124, HeaderKind::infoMasks},
};

// Where the parts of a DIB lie in the bytes read from a file, all offsets
// from the start of the DIB.
struct CDibLayout {
    HeaderKind kind;
    std::uint64_t headerBytes;
    BITMAPINFOHEADER info; // the header in information form (core: unused)
    LONG width;
    LONG height; // positive
    bool topDown;
    std::uint64_t maskOffset; // meaningful when maskBytes != 0
    std::uint64_t maskBytes;
    std::uint64_t tableOffset;
    std::uint64_t tableBytes;
    std::uint64_t rowsOffset;
    std::uint64_t rowsBytes; // pixel rows, or the RLE stream
    bool IsCore() const { return kind == HeaderKind::core; }
    bool IsRle() const { return !IsCore() && (info.biCompression == BI_RLE8 || info.biCompression == BI_RLE4); }
};

DWORD ReadDword(const BYTE* bytes)
{
    DWORD value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

bool IsSupportedDepth(DWORD compression, WORD bits)
{
    switch (compression) {
    case BI_RGB: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case BI_RLE8: return bits == 8;
    case BI_RLE4: return bits == 4;
    case BI_BITFIELDS: return bits == 16 || bits == 32;
    default: return false;
    }
}

// Reads the header and decides where everything lies; nothing when the
// header is not one this program can hold or the parts do not fit in size
// bytes. offBits is the file's bfOffBits.
std::optional<CDibLayout> ParseLayout(const BYTE* dib, std::uint64_t size, DWORD offBits)
{
    if (size < sizeof(DWORD))
        return std::nullopt;
    const DWORD headerSize = ReadDword(dib);
    const auto form = std::find_if(std::begin(HEADER_FORMS), std::end(HEADER_FORMS),
                                   [headerSize](const CHeaderForm& f) { return f.size == headerSize; });
    if (form == std::end(HEADER_FORMS) || size < headerSize)
        return std::nullopt;

    CDibLayout layout{};
    layout.kind = form->kind;
    layout.headerBytes = headerSize;
    std::uint64_t entryBytes = sizeof(RGBQUAD);
    WORD bits;
    std::int64_t height;
    if (layout.IsCore()) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, dib, sizeof core);
        if (core.bcPlanes != 1
            || !(core.bcBitCount == 1 || core.bcBitCount == 4 || core.bcBitCount == 8 || core.bcBitCount == 24))
            return std::nullopt;
        bits = core.bcBitCount;
        layout.width = core.bcWidth;
        height = core.bcHeight;
        entryBytes = sizeof(RGBTRIPLE);
        layout.info.biClrUsed = 0;
        layout.info.biCompression = BI_RGB;
    } else {
        // The longer forms add fields after the 40 bytes of the information form.
        std::memcpy(&layout.info, dib, std::min<std::uint64_t>(headerSize, INFO_HEADER_BYTES));
        const BITMAPINFOHEADER& info = layout.info;
        if (info.biPlanes != 1 || !IsSupportedDepth(info.biCompression, info.biBitCount))
            return std::nullopt;
        bits = info.biBitCount;
        layout.width = info.biWidth;
        height = info.biHeight;
    }
    if (layout.width < 1 || height == 0 || height == std::int64_t(INT32_MIN))
        return std::nullopt;
    layout.topDown = height < 0;
    layout.height = LONG(layout.topDown ? -height : height);
    if (layout.topDown && layout.IsRle())
        return std::nullopt;

    // Colour masks: behind a 40-byte header, inside the longer forms.
    std::uint64_t tableOffset = headerSize;
    if (!layout.IsCore() && layout.info.biCompression == BI_BITFIELDS) {
        layout.maskBytes = MASK_BYTES;
        if (layout.kind == HeaderKind::info) {
            layout.maskOffset = headerSize;
            tableOffset += MASK_BYTES;
        } else {
            layout.maskOffset = INFO_HEADER_BYTES;
        }
    }

    std::uint64_t colours = bits <= 8 ? std::uint64_t(1) << bits : 0;
    if (!layout.IsCore() && layout.info.biClrUsed != 0) {
        colours = layout.info.biClrUsed;
        if ((bits <= 8 && colours > 256) || colours > MAX_TABLE_ENTRIES)
            return std::nullopt;
    }
    layout.tableOffset = tableOffset;
    layout.tableBytes = colours * entryBytes;
    const std::uint64_t tableEnd = tableOffset + layout.tableBytes;
    if (tableEnd > size)
        return std::nullopt;

    // Honour bfOffBits when it points behind the colour table and into the
    // file; otherwise the rows follow the colour table.
    const std::uint64_t offset = offBits >= FILE_HEADER_BYTES ? offBits - FILE_HEADER_BYTES : 0;
    layout.rowsOffset = offset >= tableEnd && offset <= size ? offset : tableEnd;
    const std::uint64_t available = size - layout.rowsOffset;

    const std::uint64_t stride = DibStride(layout.width, bits);
    if (stride > MAX_PIXEL_BYTES / std::uint64_t(layout.height))
        return std::nullopt;
    const std::uint64_t pixelBytes = stride * std::uint64_t(layout.height);
    if (layout.IsRle()) {
        const DWORD stored = layout.info.biSizeImage;
        layout.rowsBytes = stored != 0 && stored <= available ? stored : available;
        if (!IsPlausibleRleSize(layout.width, layout.height, layout.rowsBytes))
            return std::nullopt;
        if (!DecodeRle(dib + layout.rowsOffset, layout.rowsBytes, layout.info.biCompression, layout.width,
                       layout.height, nullptr))
            return std::nullopt;
    } else {
        if (pixelBytes > available)
            return std::nullopt;
        layout.rowsBytes = pixelBytes;
    }
    return layout;
}

// Builds the packed block: a 40-byte header (or the core header as it is),
// the masks, the colour table and bottom-up rows, back to back.
HDIB BuildPackedDib(const BYTE* dib, const CDibLayout& layout)
{
    const std::uint64_t headerBytes = layout.IsCore() ? CORE_HEADER_BYTES : INFO_HEADER_BYTES;
    HDIB packed =
        GlobalAlloc(headerBytes + layout.maskBytes + layout.tableBytes + layout.rowsBytes, BMP_BLOCK_PAGE_OFFSET);
    CGlobalLock lock(packed);
    if (!lock) {
        GlobalFree(packed);
        return nullptr;
    }
    BYTE* out = lock.Bytes();
    if (layout.IsCore()) {
        std::memcpy(out, dib, CORE_HEADER_BYTES);
    } else {
        BITMAPINFOHEADER info = layout.info;
        info.biSize = DWORD(INFO_HEADER_BYTES);
        info.biHeight = layout.height;
        if (layout.IsRle())
            info.biSizeImage = DWORD(layout.rowsBytes);
        std::memcpy(out, &info, sizeof info);
    }
    out += headerBytes;
    if (layout.maskBytes) {
        std::memcpy(out, dib + layout.maskOffset, layout.maskBytes);
        out += layout.maskBytes;
    }
    if (layout.tableBytes) {
        std::memcpy(out, dib + layout.tableOffset, layout.tableBytes);
        out += layout.tableBytes;
    }
    const BYTE* rows = dib + layout.rowsOffset;
    if (layout.topDown) {
        // The file's first row is the top row; the block's first is the bottom.
        const std::uint64_t stride = layout.rowsBytes / std::uint64_t(layout.height);
        for (std::uint64_t row = 0; row < std::uint64_t(layout.height); ++row)
            std::memcpy(out + row * stride, rows + (std::uint64_t(layout.height) - 1 - row) * stride, stride);
    } else if (layout.rowsBytes) {
        std::memcpy(out, rows, layout.rowsBytes);
    }
    return packed;
}

// Turns the bytes read from a file into a block this program can hold,
// taking ownership of raw: raw itself when it already has the packed
// layout, a new block when it needs converting, or null.
HDIB NormaliseDib(HDIB raw, std::uint64_t size, DWORD offBits)
{
    std::optional<CDibLayout> layout;
    bool packed = false;
    {
        CGlobalLock lock(raw);
        if (!lock) {
            GlobalFree(raw);
            return nullptr;
        }
        layout = ParseLayout(lock.Bytes(), size, offBits);
        if (layout) {
            packed = (layout->kind == HeaderKind::core || layout->kind == HeaderKind::info) && !layout->topDown
                     && layout->rowsOffset == layout->tableOffset + layout->tableBytes;
            if (packed && layout->IsRle()) {
                // Saving writes biSizeImage bytes of stream: make it the bytes present.
                DWORD streamBytes = DWORD(layout->rowsBytes);
                std::memcpy(lock.Bytes() + offsetof(BITMAPINFOHEADER, biSizeImage), &streamBytes, sizeof streamBytes);
            }
        }
    }
    if (!layout) {
        GlobalFree(raw);
        return nullptr;
    }
    if (packed)
        return raw;
    HDIB result;
    {
        CGlobalLock lock(raw);
        result = BuildPackedDib(lock.Bytes(), *layout);
    }
    GlobalFree(raw);
    return result;
}

// Reads size bytes at offset (the current position) into bytes, leaving the
// position behind them. A large picture is read in parts on the worker
// threads: each takes the page faults of its part of the fresh block and
// copies it, which one thread would otherwise do for the whole file.
bool ReadWhole(CFile& file, BYTE* bytes, std::uint64_t size, std::uint64_t offset)
{
    const int parts = int(std::min<std::uint64_t>(size / PARALLEL_READ_PART, 4096));
    if (parts < 2 || GetWorkerThreads() < 2)
        return file.Read(bytes, size) == size;
    std::atomic<bool> complete{true};
    ParallelRanges(
        0, parts,
        [&](int first, int last) {
            const std::uint64_t from = std::uint64_t(first) * PARALLEL_READ_PART;
            const std::uint64_t to = last == parts ? size : std::uint64_t(last) * PARALLEL_READ_PART;
            if (file.ReadAt(bytes + from, to - from, offset + from) != to - from)
                complete = false;
        },
        PARALLEL_READ_COST);
    // A stream that cannot be read at offsets is read from its position.
    return complete ? file.Seek(offset + size) : file.Read(bytes, size) == size;
}

bool EqualsIgnoringCase(const std::string& text, const char* other)
{
    const std::size_t length = std::strlen(other);
    if (text.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

} // namespace

bool HasBmpExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = name.substr(dot);
    return EqualsIgnoringCase(extension, BMP_EXTENSION) || EqualsIgnoringCase(extension, DIB_EXTENSION);
}

HDIB ReadBmpFile(CFile& file)
{
    const std::uint64_t length = file.GetLength();
    const std::uint64_t position = file.GetPosition();
    if (position > length || length - position < FILE_HEADER_BYTES)
        return nullptr;
    const std::uint64_t remaining = length - position;

    BITMAPFILEHEADER fileHeader;
    if (file.Read(&fileHeader, FILE_HEADER_BYTES) != FILE_HEADER_BYTES || fileHeader.bfType != BMP_MAGIC)
        return nullptr;
    const std::uint64_t size = remaining - FILE_HEADER_BYTES;
    if (size < CORE_HEADER_BYTES)
        return nullptr;

    // The block is as large as the file's DIB part, never larger; every size
    // the header claims is checked against it before anything else is made.
    // It lies in its pages as the bytes read into it lie in the file's.
    HDIB raw = GlobalAlloc(size, position + FILE_HEADER_BYTES);
    if (!raw)
        return nullptr;
    bool complete;
    {
        CGlobalLock lock(raw);
        complete = lock && ReadWhole(file, lock.Bytes(), size, position + FILE_HEADER_BYTES);
    }
    if (!complete) {
        GlobalFree(raw);
        return nullptr;
    }
    return NormaliseDib(raw, size, fileHeader.bfOffBits);
}

BOOL WriteBmpFile(HDIB dib, CFile& file)
{
    if (!dib)
        return FALSE;
    const std::uint64_t blockSize = GlobalSize(dib);
    CGlobalLock lock(dib);
    if (!lock || blockSize < INFO_HEADER_BYTES)
        return FALSE;
    BYTE* header = lock.Bytes();
    BITMAPINFOHEADER info;
    std::memcpy(&info, header, sizeof info);
    if (info.biSize != INFO_HEADER_BYTES)
        return FALSE;

    const std::uint64_t masks = info.biCompression == BI_BITFIELDS ? MASK_BYTES : 0;
    const std::uint64_t prefix = INFO_HEADER_BYTES + masks + GetDibColorTableBytes(header);
    if (prefix > blockSize)
        return FALSE;
    std::uint64_t pixelBytes;
    if (info.biCompression == BI_RLE8 || info.biCompression == BI_RLE4) {
        pixelBytes = info.biSizeImage;
    } else if (info.biCompression == BI_RGB || info.biCompression == BI_BITFIELDS) {
        if (info.biWidth < 0 || info.biHeight < 0)
            return FALSE;
        pixelBytes = DibStride(info.biWidth, info.biBitCount) * std::uint64_t(info.biHeight);
        if (pixelBytes > 0xFFFFFFFFu)
            return FALSE;
    } else {
        return FALSE;
    }
    // Never write bytes the block does not hold.
    if (pixelBytes > blockSize - prefix)
        return FALSE;
    const std::uint64_t size = prefix + pixelBytes;
    if (FILE_HEADER_BYTES + size > 0xFFFFFFFFu)
        return FALSE;
    if (info.biCompression == BI_RGB || info.biCompression == BI_BITFIELDS) {
        info.biSizeImage = DWORD(pixelBytes);
        std::memcpy(header, &info, sizeof info);
    }

    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = BMP_MAGIC;
    fileHeader.bfSize = DWORD(FILE_HEADER_BYTES + size);
    fileHeader.bfOffBits = DWORD(FILE_HEADER_BYTES + prefix);
    file.Write(&fileHeader, FILE_HEADER_BYTES, header, size);
    return TRUE;
}

BOOL CDibImage::Load(const std::string& path)
{
    // A file of another kind is refused before it is opened.
    if (!HasBmpExtension(path))
        return FALSE;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return FALSE;
    return Attach(ReadBmpFile(file));
}

BOOL CDibImage::Save(const std::string& path)
{
    if (!m_hDib || !HasBmpExtension(path))
        return FALSE;
    {
        CGlobalLock lock(m_hDib);
        if (!lock || GlobalSize(m_hDib) < sizeof(DWORD) || ReadDword(lock.Bytes()) != INFO_HEADER_BYTES)
            return FALSE;
    }
    // The picture goes to a temporary file that replaces the target only
    // once complete, so a failed save leaves an existing file as it was.
    CSafeFileWriter writer;
    if (!writer.Open(path))
        return FALSE;
    if (!WriteBmpFile(m_hDib, writer.File()))
        return FALSE;
    writer.Commit();
    return TRUE;
}
