#include "bmpfile.h"

#include "diblayout.h"

#include "parallel.h"
#include "rle.h"

#include "../res/resource.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

namespace {

constexpr WORD BMP_MAGIC = 0x4D42; // "BM"
constexpr std::uint64_t FILE_HEADER_BYTES = sizeof(BITMAPFILEHEADER);
constexpr std::uint64_t INFO_HEADER_BYTES = sizeof(BITMAPINFOHEADER);
constexpr std::uint64_t CORE_HEADER_BYTES = sizeof(BITMAPCOREHEADER);
constexpr std::uint64_t MASK_BYTES = 3 * sizeof(DWORD);

// Large pictures are read in parts of this size on the worker threads, each
// part counting as this much work.
constexpr std::uint64_t PARALLEL_READ_PART = std::uint64_t(2) << 20;
constexpr std::int64_t PARALLEL_READ_COST = std::int64_t(1) << 16;

// The header forms the reader knows, by size field.
enum class HeaderKind {
    core,      // 12 bytes, 16-bit sizes, three-byte colour-table entries
    info,      // 40 bytes
    infoMasks, // 52, 56, 108, 124 bytes: the information form with the masks inside
};

struct CHeaderForm {
    DWORD size;
    HeaderKind kind;
};

// 52 and 56 bytes are the information form followed by the red, green and
// blue masks (and the alpha mask), written by GIMP among others.
constexpr CHeaderForm HEADER_FORMS[] = {
    {12, HeaderKind::core},      {40, HeaderKind::info},       {52, HeaderKind::infoMasks},
    {56, HeaderKind::infoMasks}, {108, HeaderKind::infoMasks}, {124, HeaderKind::infoMasks},
};

// Where the parts of a DIB lie in the bytes read from a file, all offsets
// from the start of the DIB.
struct CFileLayout {
    HeaderKind kind;
    std::uint64_t headerBytes;
    BITMAPINFOHEADER info; // the header in information form (core: unused)
    LONG width;
    LONG height; // positive
    WORD bits;
    bool topDown;
    std::uint64_t maskOffset; // meaningful when maskBytes != 0
    std::uint64_t maskBytes;
    std::uint64_t tableOffset;
    std::uint64_t tableBytes;
    std::uint64_t rowsOffset;
    std::uint64_t rowsBytes;  // pixel rows, or the RLE stream
    std::uint64_t rowsInFile; // of those, the bytes the file holds (the rest is padding of the last row)
    bool IsCore() const { return kind == HeaderKind::core; }
    DWORD Compression() const { return IsCore() ? DWORD(BI_RGB) : info.biCompression; }
    bool IsRle() const { return Compression() == BI_RLE8 || Compression() == BI_RLE4; }
};

// The header bytes the layout is read from: the longest form, and the
// masks behind a 40-byte header.
constexpr std::uint64_t HEAD_BYTES = 124 + MASK_BYTES;

// Reads the header (the first headBytes bytes of the DIB, head) and decides
// where everything lies; nothing when the header is not one this program
// can hold or the parts do not fit in the size bytes of the DIB in the
// file. offBits is the file's bfOffBits (0 where there is no file header).
std::optional<CFileLayout> ParseFileLayout(const BYTE* head, std::uint64_t headBytes, std::uint64_t size, DWORD offBits)
{
    if (headBytes < sizeof(DWORD))
        return std::nullopt;
    const DWORD headerSize = ReadDword(head);
    const auto form = std::find_if(std::begin(HEADER_FORMS), std::end(HEADER_FORMS),
                                   [headerSize](const CHeaderForm& f) { return f.size == headerSize; });
    if (form == std::end(HEADER_FORMS) || headBytes < headerSize)
        return std::nullopt;

    CFileLayout layout{};
    layout.kind = form->kind;
    layout.headerBytes = headerSize;
    std::uint64_t entryBytes = sizeof(RGBQUAD);
    std::int64_t height;
    if (layout.IsCore()) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, head, sizeof core);
        if (core.bcPlanes != 1
            || !(core.bcBitCount == 1 || core.bcBitCount == 4 || core.bcBitCount == 8 || core.bcBitCount == 24))
            return std::nullopt;
        layout.bits = core.bcBitCount;
        layout.width = core.bcWidth;
        height = core.bcHeight;
        entryBytes = sizeof(RGBTRIPLE);
    } else {
        // The longer forms add fields after the 40 bytes of the information form.
        std::memcpy(&layout.info, head, std::min<std::uint64_t>(headerSize, INFO_HEADER_BYTES));
        const BITMAPINFOHEADER& info = layout.info;
        if (info.biPlanes != 1 || !IsSupportedForm(info.biCompression, info.biBitCount))
            return std::nullopt;
        layout.bits = info.biBitCount;
        layout.width = info.biWidth;
        height = info.biHeight;
    }
    if (layout.width < 1 || height == 0 || height == std::int64_t(INT32_MIN))
        return std::nullopt;
    layout.topDown = height < 0;
    layout.height = LONG(layout.topDown ? -height : height);

    // Colour masks: behind a 40-byte header, inside the longer forms.
    std::uint64_t tableOffset = headerSize;
    if (layout.Compression() == BI_BITFIELDS) {
        layout.maskBytes = MASK_BYTES;
        if (layout.kind == HeaderKind::info) {
            layout.maskOffset = headerSize;
            tableOffset += MASK_BYTES;
        } else {
            layout.maskOffset = INFO_HEADER_BYTES;
        }
        if (layout.maskOffset + MASK_BYTES > headBytes)
            return std::nullopt;
    }

    // An index picture's table has at most one entry per index.
    const std::uint64_t colours = ColorTableEntries(layout.bits, layout.IsCore() ? 0 : layout.info.biClrUsed);
    if ((layout.bits <= 8 && colours > 256) || colours > MAX_TABLE_ENTRIES)
        return std::nullopt;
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

    const std::uint64_t stride = DibStride(layout.width, layout.bits);
    if (stride > 0x7FFFFFFF)
        return std::nullopt;
    const std::uint64_t pixelBytes = stride * std::uint64_t(layout.height);
    if (layout.IsRle()) {
        // The stream is what the header says it is, or what the file holds,
        // but never more than the picture can use.
        const DWORD stored = layout.info.biSizeImage;
        layout.rowsBytes = stored != 0 && stored <= available ? stored : available;
        layout.rowsBytes = std::min(layout.rowsBytes, MaxRleStreamBytes(layout.width, layout.height));
        if (!IsPlausibleRleSize(layout.width, layout.height, layout.rowsBytes))
            return std::nullopt;
        layout.rowsInFile = layout.rowsBytes;
    } else {
        // A file whose last row lacks only its padding (an old writer's
        // fault) holds every pixel: the padding is made up. A missing pixel
        // byte is damage.
        const std::uint64_t padding = stride - (std::uint64_t(layout.width) * layout.bits + 7) / 8;
        if (pixelBytes - padding > available)
            return std::nullopt;
        layout.rowsBytes = pixelBytes;
        layout.rowsInFile = std::min(pixelBytes, available);
    }
    // Every picture the reader makes can be saved again, a core-header one
    // in the 40-byte form with four-byte colour-table entries.
    const std::uint64_t savedBytes =
        INFO_HEADER_BYTES + layout.maskBytes + colours * sizeof(RGBQUAD) + layout.rowsBytes;
    if (savedBytes > MAX_DIB_BYTES)
        return std::nullopt;
    return layout;
}

// Reads size bytes at offset into bytes. A large part is read in pieces on
// the worker threads: each takes the page faults of its piece of the fresh
// block and copies it, which one thread would otherwise do for the whole
// file. A stream that cannot be read at offsets is read from its position.
bool ReadPart(CFile& file, BYTE* bytes, std::uint64_t size, std::uint64_t offset)
{
    const int parts = int(std::min<std::uint64_t>(size / PARALLEL_READ_PART, 4096));
    if (parts >= 2 && GetWorkerThreads() >= 2) {
        std::atomic<bool> complete{true};
        const bool ran = ParallelRanges(
            0, parts,
            [&](int first, int last) {
                const std::uint64_t from = std::uint64_t(first) * PARALLEL_READ_PART;
                const std::uint64_t to = last == parts ? size : std::uint64_t(last) * PARALLEL_READ_PART;
                if (file.ReadAt(bytes + from, to - from, offset + from) != to - from)
                    complete = false;
            },
            PARALLEL_READ_COST);
        if (ran && complete)
            return true;
    } else if (file.ReadAt(bytes, size, offset) == size) {
        return true;
    }
    return file.Seek(offset) && file.Read(bytes, size) == size;
}

// Swaps the rows of a top-down picture into bottom-up order in place, a
// piece of each pair of rows at a time.
void FlipRows(BYTE* rows, std::uint64_t stride, std::uint64_t height)
{
    BYTE piece[4096];
    for (std::uint64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        BYTE* first = rows + top * stride;
        BYTE* second = rows + bottom * stride;
        for (std::uint64_t at = 0; at < stride; at += sizeof piece) {
            const std::size_t count = std::size_t(std::min<std::uint64_t>(sizeof piece, stride - at));
            std::memcpy(piece, first + at, count);
            std::memcpy(first + at, second + at, count);
            std::memcpy(second + at, piece, count);
        }
    }
}

// The DIB of a file, its header read and its layout decided: where it starts
// in the file, and the header bytes the layout came from.
struct CDibInFile {
    std::uint64_t start;
    BYTE head[HEAD_BYTES];
    CFileLayout layout;
};

// Reads the headers of the DIB that starts at the file's position and runs
// to its end (behind a 14-byte file header unless packed); false when they
// are not of a picture this program can hold. Nothing but the headers is
// read.
bool ReadDibHeaders(CFile& file, bool packed, CDibInFile& dib)
{
    const std::uint64_t length = file.GetLength();
    std::uint64_t position = file.GetPosition();
    if (position > length)
        return false;
    DWORD offBits = 0;
    if (!packed) {
        BITMAPFILEHEADER fileHeader;
        if (length - position < FILE_HEADER_BYTES || file.Read(&fileHeader, FILE_HEADER_BYTES) != FILE_HEADER_BYTES
            || fileHeader.bfType != BMP_MAGIC)
            return false;
        offBits = fileHeader.bfOffBits;
        position += FILE_HEADER_BYTES;
    }
    const std::uint64_t size = length - position;
    if (size < CORE_HEADER_BYTES)
        return false;
    std::memset(dib.head, 0, sizeof dib.head);
    const std::uint64_t headBytes = std::min<std::uint64_t>(size, HEAD_BYTES);
    if (file.Read(dib.head, headBytes) != headBytes)
        return false;
    const std::optional<CFileLayout> layout = ParseFileLayout(dib.head, headBytes, size, offBits);
    if (!layout)
        return false;
    dib.start = position;
    dib.layout = *layout;
    return true;
}

// The block of a top-down RLE picture (rowsAt bytes of header, masks and
// colour table, then its stream) made bottom-up, the order the format gives
// RLE streams; the block is freed either way. Null when memory runs out or
// the block would pass the largest a file holds.
HDIB TurnRleBlock(HDIB block, std::uint64_t rowsAt, const CFileLayout& layout)
{
    HDIB turned = nullptr;
    bool made = false;
    {
        CGlobalLock lock(block);
        const DWORD compression = layout.info.biCompression;
        const std::uint64_t bytes = lock ? TurnRleRows(lock.Bytes() + rowsAt, layout.rowsBytes, compression,
                                                       layout.width, layout.height, nullptr)
                                         : 0;
        if (bytes != 0 && rowsAt + bytes <= MAX_DIB_BYTES)
            turned = GlobalAllocUninitialised(rowsAt + bytes, BMP_BLOCK_PAGE_OFFSET);
        CGlobalLock out(turned);
        if (out) {
            std::memcpy(out.Bytes(), lock.Bytes(), rowsAt);
            TurnRleRows(lock.Bytes() + rowsAt, layout.rowsBytes, compression, layout.width, layout.height,
                        out.Bytes() + rowsAt);
            const DWORD streamBytes = DWORD(bytes);
            std::memcpy(out.Bytes() + offsetof(BITMAPINFOHEADER, biSizeImage), &streamBytes, sizeof streamBytes);
            made = DecodeRle(out.Bytes() + rowsAt, bytes, compression, layout.width, layout.height, nullptr)
                   == ERleEnd::endOfBitmap;
        }
    }
    GlobalFree(block);
    if (!made) {
        GlobalFree(turned);
        return nullptr;
    }
    return turned;
}

// Makes the packed block of a DIB in the file: a 40-byte header (or the core
// header as it is), the masks, the colour table and bottom-up rows, back to
// back, read straight into place. Only the bytes the picture needs are read;
// null when memory runs out, the file cannot be read, or an RLE stream breaks
// off before its picture is complete.
HDIB MakeBlock(CFile& file, const CDibInFile& dib)
{
    const CFileLayout& layout = dib.layout;
    const std::uint64_t headerBytes = layout.IsCore() ? CORE_HEADER_BYTES : INFO_HEADER_BYTES;
    const std::uint64_t tableAt = headerBytes + layout.maskBytes;
    const std::uint64_t rowsAt = tableAt + layout.tableBytes;
    const bool packedInFile = (layout.kind == HeaderKind::core || layout.kind == HeaderKind::info) && !layout.topDown
                              && layout.rowsOffset == layout.tableOffset + layout.tableBytes;
    // A block read in one piece lies in its pages as its bytes lie in the file's.
    HDIB packed = GlobalAllocUninitialised(rowsAt + layout.rowsBytes, packedInFile ? dib.start : BMP_BLOCK_PAGE_OFFSET);
    bool read = false;
    {
        CGlobalLock lock(packed);
        BYTE* out = lock.Bytes();
        if (!lock) {
            read = false;
        } else if (packedInFile) {
            // The file already holds the packed layout: one read.
            read = ReadPart(file, out, rowsAt + layout.rowsInFile, dib.start);
        } else {
            if (layout.IsCore()) {
                std::memcpy(out, dib.head, CORE_HEADER_BYTES);
            } else {
                BITMAPINFOHEADER info = layout.info;
                info.biSize = DWORD(INFO_HEADER_BYTES);
                info.biHeight = layout.height;
                std::memcpy(out, &info, sizeof info);
            }
            if (layout.maskBytes)
                std::memcpy(out + headerBytes, dib.head + layout.maskOffset, layout.maskBytes);
            read = (layout.tableBytes == 0
                    || ReadPart(file, out + tableAt, layout.tableBytes, dib.start + layout.tableOffset))
                   && (layout.rowsInFile == 0
                       || ReadPart(file, out + rowsAt, layout.rowsInFile, dib.start + layout.rowsOffset));
        }
        // The padding the file lacks, before rows change places.
        if (read)
            std::memset(out + rowsAt + layout.rowsInFile, 0, layout.rowsBytes - layout.rowsInFile);
        // The file's first row is the top row; the block's first is the bottom.
        if (read && layout.topDown && !layout.IsRle())
            FlipRows(out + rowsAt, layout.rowsBytes / std::uint64_t(layout.height), std::uint64_t(layout.height));
        if (read && layout.IsRle()) {
            // Saving writes biSizeImage bytes of stream: make it the bytes read.
            const DWORD streamBytes = DWORD(layout.rowsBytes);
            std::memcpy(out + offsetof(BITMAPINFOHEADER, biSizeImage), &streamBytes, sizeof streamBytes);
            const ERleEnd end = DecodeRle(out + rowsAt, layout.rowsBytes, layout.info.biCompression, layout.width,
                                          layout.height, nullptr);
            read = end == ERleEnd::endOfBitmap || end == ERleEnd::complete;
        }
    }
    if (!read) {
        GlobalFree(packed);
        return nullptr;
    }
    // A top-down RLE stream is stored bottom-up, as top-down rows are.
    if (layout.topDown && layout.IsRle())
        return TurnRleBlock(packed, rowsAt, layout);
    return packed;
}

HDIB ReadDib(CFile& file, bool packed)
{
    CDibInFile dib;
    return ReadDibHeaders(file, packed, dib) ? MakeBlock(file, dib) : nullptr;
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

// The extension of path: its file name's last dot and what follows, or
// nothing when the name has no dot.
std::optional<std::string> ExtensionOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return std::nullopt;
    return name.substr(dot);
}

// Opens path for reading as Load does; false for another extension or a
// file that cannot be opened. packed tells whether the file holds a packed
// DIB alone: a ".dib" file that does not start with "BM".
bool OpenPictureFile(const std::string& path, CFile& file, bool& packed)
{
    if (!HasBmpExtension(path) || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    BYTE magic[2] = {};
    const bool bmp = file.ReadAt(magic, 2, 0) == 2 && magic[0] == 'B' && magic[1] == 'M';
    const std::optional<std::string> extension = ExtensionOf(path);
    packed = !bmp && extension && EqualsIgnoringCase(*extension, DIB_EXTENSION);
    return true;
}

} // namespace

bool HasBmpExtension(const std::string& path)
{
    const std::optional<std::string> extension = ExtensionOf(path);
    return extension
           && (EqualsIgnoringCase(*extension, BMP_EXTENSION) || EqualsIgnoringCase(*extension, DIB_EXTENSION));
}

bool AcceptsSaveName(const std::string& path, CFileException* refusal)
{
    if (HasBmpExtension(path))
        return true;
    if (refusal) {
        *refusal = CFileException(CFileException::none, 0, path);
        const std::optional<std::string> extension = ExtensionOf(path);
        refusal->m_nReasonId = extension ? IDS_SAVE_OTHER_EXTENSION : IDS_SAVE_NO_EXTENSION;
        refusal->m_strReasonArgument = extension.value_or("");
    }
    return false;
}

CSafeWriteOptions BmpWriteOptions(HDIB dib)
{
    CSafeWriteOptions options;
    options.nExpectedBytes = BmpFileBytes(dib);
    // A link is followed only to a file that is a picture by its name too.
    options.pAcceptFinal = [](const std::string& final) { return HasBmpExtension(final); };
    options.nFinalRefusalId = IDS_SAVE_LINK_TO_OTHER_KIND;
    options.strSignature = "BM";
    return options;
}

HDIB ReadBmpFile(CFile& file)
{
    return ReadDib(file, false);
}

HDIB ReadPackedDibFile(CFile& file)
{
    return ReadDib(file, true);
}

bool ReadBmpFileInfo(const std::string& path, CBmpFileInfo& info)
{
    CFile file;
    bool packed = false;
    CDibInFile dib;
    if (!OpenPictureFile(path, file, packed) || !ReadDibHeaders(file, packed, dib))
        return false;
    // Whether an RLE stream decodes is known only from the stream itself.
    if (dib.layout.IsRle()) {
        HDIB block = MakeBlock(file, dib);
        if (!block)
            return false;
        GlobalFree(block);
    }
    info.nWidth = dib.layout.width;
    info.nHeight = dib.layout.height;
    info.nBitsPerPixel = dib.layout.bits;
    info.nCompression = dib.layout.Compression();
    return true;
}

namespace {

// What writing a block takes: the information header written, the bytes
// written between it and the pixels (masks and colour table), and where the
// block holds its table and pixels; false for a block the writer refuses. A
// block with the 12-byte core header is written in the 40-byte form, its
// three-byte colour-table entries widened to four.
struct CWritePlan {
    BITMAPINFOHEADER info;
    bool core;
    std::uint64_t tableEntries; // core: the entries to widen
    std::uint64_t prefix;       // header, masks and table as written
    std::uint64_t pixelsAt;     // in the block
    std::uint64_t pixelBytes;
    std::uint64_t FileBytes() const { return FILE_HEADER_BYTES + prefix + pixelBytes; }
};

bool PlanWrite(const BYTE* header, std::uint64_t blockSize, CWritePlan& plan)
{
    if (blockSize < sizeof(DWORD))
        return false;
    plan.core = ReadDword(header) == CORE_HEADER_BYTES;
    if (plan.core) {
        BITMAPCOREHEADER core;
        if (blockSize < sizeof core)
            return false;
        std::memcpy(&core, header, sizeof core);
        // The depths a core header can describe.
        if (!(core.bcBitCount == 1 || core.bcBitCount == 4 || core.bcBitCount == 8 || core.bcBitCount == 24))
            return false;
        plan.info = BITMAPINFOHEADER{
            DWORD(INFO_HEADER_BYTES), core.bcWidth, core.bcHeight, 1, core.bcBitCount, BI_RGB, 0, 0, 0, 0, 0};
        plan.tableEntries = ColorTableEntries(core.bcBitCount, 0);
        plan.prefix = INFO_HEADER_BYTES + plan.tableEntries * sizeof(RGBQUAD);
        plan.pixelsAt = CORE_HEADER_BYTES + plan.tableEntries * sizeof(RGBTRIPLE);
    } else {
        if (blockSize < INFO_HEADER_BYTES)
            return false;
        std::memcpy(&plan.info, header, sizeof plan.info);
        if (plan.info.biSize != INFO_HEADER_BYTES)
            return false;
        const std::uint64_t masks = plan.info.biCompression == BI_BITFIELDS ? MASK_BYTES : 0;
        plan.prefix = INFO_HEADER_BYTES + masks + GetDibColorTableBytes(header);
        plan.pixelsAt = plan.prefix;
    }
    if (plan.pixelsAt > blockSize)
        return false;
    const BITMAPINFOHEADER& info = plan.info;
    if (info.biCompression == BI_RLE8 || info.biCompression == BI_RLE4) {
        plan.pixelBytes = info.biSizeImage;
    } else if (info.biCompression == BI_RGB || info.biCompression == BI_BITFIELDS) {
        if (info.biWidth < 0 || info.biHeight < 0)
            return false;
        plan.pixelBytes = DibStride(info.biWidth, info.biBitCount) * std::uint64_t(info.biHeight);
        if (plan.pixelBytes > 0xFFFFFFFFu)
            return false;
    } else {
        return false;
    }
    // Never write bytes the block does not hold.
    return plan.pixelBytes <= blockSize - plan.pixelsAt && plan.FileBytes() <= 0xFFFFFFFFu;
}

} // namespace

std::uint64_t BmpFileBytes(HDIB dib)
{
    CGlobalLock lock(dib);
    CWritePlan plan;
    return lock && PlanWrite(lock.Bytes(), GlobalSize(dib), plan) ? plan.FileBytes() : 0;
}

BOOL WriteBmpFile(HDIB dib, CFile& file)
{
    if (!dib)
        return FALSE;
    CGlobalLock lock(dib);
    CWritePlan plan;
    if (!lock || !PlanWrite(lock.Bytes(), GlobalSize(dib), plan))
        return FALSE;
    BYTE* header = lock.Bytes();
    if (!plan.core && (plan.info.biCompression == BI_RGB || plan.info.biCompression == BI_BITFIELDS)) {
        plan.info.biSizeImage = DWORD(plan.pixelBytes);
        std::memcpy(header, &plan.info, sizeof plan.info);
    }

    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = BMP_MAGIC;
    fileHeader.bfSize = DWORD(plan.FileBytes());
    fileHeader.bfOffBits = DWORD(FILE_HEADER_BYTES + plan.prefix);
    if (!plan.core) {
        file.Write(&fileHeader, FILE_HEADER_BYTES, header, plan.prefix + plan.pixelBytes);
        return TRUE;
    }
    // The headers and the widened table go first, the block's rows after.
    BYTE head[FILE_HEADER_BYTES + INFO_HEADER_BYTES + 256 * sizeof(RGBQUAD)];
    plan.info.biSizeImage = DWORD(plan.pixelBytes);
    std::memcpy(head, &fileHeader, FILE_HEADER_BYTES);
    std::memcpy(head + FILE_HEADER_BYTES, &plan.info, INFO_HEADER_BYTES);
    const BYTE* entries = header + CORE_HEADER_BYTES;
    for (std::uint64_t i = 0; i < plan.tableEntries; ++i) {
        const RGBQUAD entry{entries[3 * i], entries[3 * i + 1], entries[3 * i + 2], 0};
        std::memcpy(head + FILE_HEADER_BYTES + INFO_HEADER_BYTES + i * sizeof entry, &entry, sizeof entry);
    }
    file.Write(head, FILE_HEADER_BYTES + plan.prefix, header + plan.pixelsAt, plan.pixelBytes);
    return TRUE;
}

BOOL CDibImage::Load(const std::string& path)
{
    // A file of another kind is refused before it is opened.
    CFile file;
    bool packed = false;
    if (!OpenPictureFile(path, file, packed))
        return FALSE;
    return Attach(packed ? ReadPackedDibFile(file) : ReadBmpFile(file));
}

BOOL CDibImage::Save(const std::string& path, CFileException* refusal)
{
    if (refusal)
        *refusal = CFileException(CFileException::none, 0, path);
    if (!AcceptsSaveName(path, refusal))
        return FALSE;
    // A picture the writer cannot write (or none) is refused with its reason
    // before any file is made.
    const auto unwritable = [&] {
        if (refusal)
            refusal->m_nReasonId = IDS_SAVE_UNWRITABLE_PICTURE;
        return FALSE;
    };
    if (BmpFileBytes(m_hDib) == 0)
        return unwritable();
    // The picture goes to a new file that replaces the target only once
    // complete, so a failed save leaves an existing file as it was.
    try {
        CSafeFileWriter writer;
        if (!writer.Open(path, BmpWriteOptions(m_hDib), refusal))
            return FALSE;
        if (!WriteBmpFile(m_hDib, writer.File()))
            return unwritable();
        writer.Commit();
        return TRUE;
    } catch (const std::bad_alloc&) {
        // Out of memory for a name or an error text: nothing was replaced.
        if (refusal)
            *refusal = CFileException(CFileException::genericException, ENOMEM, path);
        return FALSE;
    }
}
