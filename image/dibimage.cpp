/*
 * Holds a picture as one packed DIB block and gives copies, pixel access, a selection and a
 * display palette over it. A foreign block enters through Attach or AttachWithSelection, which
 * check its layout, turn top-down rows bottom-up and cache width, height, depth and stride;
 * CreateBlank builds its own block and fills the same fields. ReadPixel, WritePixel and
 * CopySelectionTo compute addresses from those cached fields, so the fields must agree with the
 * block. FreeContents leaves the cached sizes as they were, so a null m_hDib, not a zero size,
 * marks an empty image.
 */
#include "dibimage.h"

#include "alphaplane.h"
#include "bmpfile.h"
#include "diblayout.h"
#include "parallel.h"
#include "pixels.h"
#include "rle.h"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

// ---- Packed DIB block helpers ----

namespace {

// Both header forms begin with their own size, which tells them apart; any size other than 40 is
// read as the core form. At least four bytes must be readable.
bool IsInfoHeader(const BYTE* header)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(header)->biSize == sizeof(BITMAPINFOHEADER);
}

const BITMAPINFOHEADER* InfoHeader(const BYTE* header)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(header);
}

const BITMAPCOREHEADER* CoreHeader(const BYTE* header)
{
    return reinterpret_cast<const BITMAPCOREHEADER*>(header);
}

// The three colour masks of a bit-field picture sit between the 40-byte
// header and the colour table.
DWORD MaskBytes(const BYTE* header)
{
    // Three DWORD masks make 12 bytes. The form is tested first because a core header has no
    // compression field to read.
    return IsInfoHeader(header) && InfoHeader(header)->biCompression == BI_BITFIELDS ? 12 : 0;
}

} // namespace

namespace {

// Stores the rows of a top-down block bottom-up, in place, and makes its
// height positive; false for a height that has no positive form.
bool TurnTopDownRows(BYTE* block, const CDibLayout& layout)
{
    // The lowest LONG has no positive counterpart. The header's own height is read as well, since
    // a height of -0x7FFFFFFF has the same row count and can be turned.
    if (layout.nRows == 0x7FFFFFFF && ReadDword(block) == sizeof(BITMAPINFOHEADER)
        && reinterpret_cast<const BITMAPINFOHEADER*>(block)->biHeight == std::numeric_limits<LONG>::min())
        return false;
    BYTE* rows = block + layout.nPixelOffset;
    BYTE piece[4096];
    // Rows of no bytes (a picture 0 pixels wide) need no turning, however
    // many the header claims.
    const std::uint64_t count = layout.nStride == 0 ? 0 : std::uint64_t(layout.nRows);
    // Swaps rows from the outside in: of 5 rows, 0 and 4 change places, then 1 and 3, and row 2
    // stays. With a count of 0, bottom wraps to a huge value, but the count test ends the loop
    // before it is used.
    for (std::uint64_t top = 0, bottom = count - 1; count > 0 && top < bottom; ++top, --bottom) {
        BYTE* first = rows + top * layout.nStride;
        BYTE* second = rows + bottom * layout.nStride;
        // Swapping in pieces lets a row of any length pass through the fixed buffer without an
        // allocation that could fail: a stride of 10000 goes as 4096, 4096 and 1808 bytes.
        for (std::uint64_t at = 0; at < layout.nStride; at += sizeof piece) {
            const std::size_t bytes = std::size_t(std::min<std::uint64_t>(sizeof piece, layout.nStride - at));
            std::memcpy(piece, first + at, bytes);
            std::memcpy(first + at, second + at, bytes);
            std::memcpy(second + at, piece, bytes);
        }
    }
    const LONG height = layout.nRows;
    // Only the information form has a signed height to correct; the core form stores an unsigned
    // word.
    if (layout.bInfo)
        std::memcpy(block + offsetof(BITMAPINFOHEADER, biHeight), &height, sizeof height);
    return true;
}

} // namespace

// The size field comes first in both forms, so reading it through the information header works for
// a core header too. A 40-byte header with 256 colours and no masks puts the pixels at 40 + 1024 =
// 1064. Nothing is checked against the block's length here, so the header must have been validated
// before the result is used.
BYTE* GetDibBits(BYTE* header)
{
    return header + reinterpret_cast<const BITMAPINFOHEADER*>(header)->biSize + MaskBytes(header)
           + GetDibColorTableBytes(header);
}

const BYTE* GetDibBits(const BYTE* header)
{
    // Casting const away is harmless because the other overload only reads the header and computes
    // an address.
    return GetDibBits(const_cast<BYTE*>(header));
}

LONG GetDibWidth(const BYTE* header)
{
    return IsInfoHeader(header) ? InfoHeader(header)->biWidth : LONG(CoreHeader(header)->bcWidth);
}

// The sign is kept, so a top-down block gives a negative height; once a block is attached its
// height is no longer negative.
LONG GetDibHeight(const BYTE* header)
{
    return IsInfoHeader(header) ? InfoHeader(header)->biHeight : LONG(CoreHeader(header)->bcHeight);
}

// 256 entries take 1024 bytes in the information form and 768 in the core form, both well within a
// WORD.
WORD GetDibColorTableBytes(const BYTE* header)
{
    return WORD(GetDibColorCount(header) * (IsInfoHeader(header) ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE)));
}

// Takes the colours from the block's table if it has one. Without a table, a palette display gets
// the halftone palette, and on other displays palette is left empty, which still counts as
// success.
BOOL MakeDibPalette(HDIB dib, CPalette& palette)
{
    if (!dib)
        return FALSE;
    CGlobalLock lock(dib);
    if (!lock)
        return FALSE;
    const BYTE* header = lock.Bytes();
    // Never read past the block, whatever its header claims.
    const std::uint64_t blockSize = GlobalSize(dib);
    // The size test must come first, as the form can only be read from a block that holds the
    // four-byte size field. A shorter block falls to the core form and fails the next check.
    const bool info = blockSize >= sizeof(DWORD) && IsInfoHeader(header);
    const std::uint64_t headerSize = info ? sizeof(BITMAPINFOHEADER) : sizeof(BITMAPCOREHEADER);
    if (blockSize < headerSize)
        return FALSE;
    UINT count = GetDibColorCount(header);
    const std::uint64_t entrySize = info ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
    const std::uint64_t tableStart = headerSize + MaskBytes(header);
    // Counts the whole entries that really fit: a 140-byte block with a 40-byte header and no
    // masks has room for (140 - 40) / 4 = 25, even if 256 are claimed. The comparison keeps the
    // unsigned subtraction from wrapping when the block ends before the table.
    const std::uint64_t available = blockSize > tableStart ? (blockSize - tableStart) / entrySize : 0;
    count = UINT(std::min<std::uint64_t>({count, available, MAX_PALETTE_ENTRIES}));

    if (count != 0) {
        // LOGPALETTE already contains one entry, so only count - 1 more are added; this relies on
        // count not being 0.
        const std::size_t recordSize = sizeof(LOGPALETTE) + (count - 1) * sizeof(PALETTEENTRY);
        auto* record = static_cast<LOGPALETTE*>(std::calloc(1, recordSize));
        if (!record)
            return FALSE;
        record->palVersion = 0x300;
        record->palNumEntries = WORD(count);
        const BYTE* table = header + tableStart;
        for (UINT i = 0; i < count; ++i) {
            const BYTE* entry = table + i * entrySize; // blue, green, red (, reserved)
            // A DIB table stores blue first and a palette entry red first, hence the reversed
            // order.
            record->palPalEntry[i] = {entry[2], entry[1], entry[0], 0};
        }
        const BOOL attached = palette.Attach(CreatePalette(record));
        std::free(record);
        return attached;
    }
    if (IsPaletteDisplay())
        return palette.Attach(CreateHalftonePalette());
    palette.DeleteObject();
    return TRUE;
}

HGLOBAL CloneGlobalBlock(HGLOBAL block)
{
    if (!block)
        return nullptr;
    const std::uint64_t size = GlobalSize(block);
    // Every byte is overwritten below, so the block need not be zeroed first.
    HGLOBAL copy = GlobalAllocUninitialised(size, GlobalPageOffset(block));
    if (!copy)
        return nullptr;
    CGlobalLock source(block);
    CGlobalLock target(copy);
    // Large pictures are copied in slices on the worker threads.
    constexpr std::uint64_t kSlice = std::uint64_t(1) << 20;
    // Rounds up so that a partial last slice is counted: 2.5 MiB gives 3 slices.
    const std::uint64_t slices = (size + kSlice - 1) / kSlice;
    ParallelRanges(
        0, int(slices),
        [&](int first, int last) {
            const std::uint64_t begin = std::uint64_t(first) * kSlice;
            // The last slice ends at the block's size, not at a full slice boundary, which would
            // run past both blocks.
            const std::uint64_t end = std::min(size, std::uint64_t(last) * kSlice);
            std::memcpy(target.Bytes() + begin, source.Bytes() + begin, end - begin);
        },
        std::int64_t(kSlice / 16));
    return copy;
}

LOGPALETTE* CopyPaletteEntries(HPALETTE palette)
{
    if (!palette)
        return nullptr;
    // Asked for no entries and given no buffer, GetPaletteEntries returns the palette's size.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    // The 8 bytes are the record with its one built-in entry, so there is always an entry to
    // spare: 16 colours get 72 bytes and use 68. The caller must release the record with
    // FreePaletteEntries.
    auto* record = static_cast<LOGPALETTE*>(std::malloc(8 + 4 * std::size_t(std::max(count, 1u))));
    if (!record)
        return nullptr;
    record->palVersion = 0x300;
    record->palNumEntries = WORD(GetPaletteEntries(palette, 0, count, record->palPalEntry));
    return record;
}

// Pairs with the malloc in CopyPaletteEntries, so delete must not be used on such a record; null
// is accepted.
void FreePaletteEntries(LOGPALETTE* record)
{
    std::free(record);
}

// ---- Selection ----

BOOL CImageSelection::HitTest(const POINT& point) const
{
    return point.x >= m_rect.left && point.x < m_rect.right && point.y >= m_rect.top && point.y < m_rect.bottom;
}

RECT* CImageSelection::GetRect(RECT* rect) const
{
    *rect = m_rect;
    return rect;
}

CImageSelection* CImageSelection::Clone() const
{
    return new (std::nothrow) CImageSelection(m_rect);
}

CSelectionBounds BoundsOf(const RECT& rect)
{
    // The differences are taken in 64 bits because two LONG edges can lie further apart than a
    // LONG holds. Left 10 and right 3 give -7, which becomes 0; a span of 4000000000 becomes
    // 0x7FFFFFFF.
    const std::int64_t width = std::int64_t(rect.right) - rect.left;
    const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    return {rect.left, rect.top, LONG(std::clamp<std::int64_t>(width, 0, 0x7FFFFFFF)),
            LONG(std::clamp<std::int64_t>(height, 0, 0x7FFFFFFF))};
}

// ---- The image object ----

CDibImage::CDibImage()
    : m_hDib(nullptr)
    , m_hPalette(nullptr)
    , m_nWidth(0)
    , m_nHeight(0)
    , m_nStride(0)
    , m_nBitsPerPixel(0)
    , m_pSelection(nullptr)
    , m_nUndoLevels(4)
{
}

// Delegates to the default constructor first, because Assign frees the current content and would
// otherwise release uninitialised handles and pointers.
CDibImage::CDibImage(const CDibImage& source)
    : CDibImage()
{
    Assign(source);
}

CDibImage::~CDibImage()
{
    // The history is deleted here because FreeContents leaves it alone; each item deletes the
    // snapshot image it owns.
    FreeContents();
    for (CUndoItem* item : m_redoList)
        delete item;
    for (CUndoItem* item : m_undoList)
        delete item;
}

// The clone is made before the present content is freed. If it fails, Attach receives null and the
// image ends up empty, with its history untouched. A source without a selection gives a copy whose
// selection is the whole picture.
void CDibImage::Assign(const CDibImage& source)
{
    HDIB copy = CloneGlobalBlock(source.m_hDib);
    CImageSelection* selection = copy && source.m_pSelection ? source.m_pSelection->Clone() : nullptr;
    if (copy && source.m_pSelection && !selection) {
        // No memory for the selection: as though the block could not be copied.
        GlobalFree(copy);
        copy = nullptr;
    }
    if (selection)
        AttachWithSelection(copy, selection);
    else
        Attach(copy);
    // This has to come last: attaching drops any plane, and SetAlpha compares the plane with the
    // size of the newly attached picture.
    if (m_hDib)
        SetAlpha(source.m_pAlpha);
}

// Each handle and pointer is cleared after its release, so a second call cannot release the same
// object twice. The undo and redo lists are kept.
void CDibImage::FreeContents()
{
    m_pAlpha.reset();
    delete m_pSelection;
    m_pSelection = nullptr;
    ::DeleteObject(m_hPalette);
    m_hPalette = nullptr;
    GlobalFree(m_hDib);
    m_hDib = nullptr;
}

HDIB CDibImage::Detach(CImageSelection** selection)
{
    HDIB dib = m_hDib;
    // Cleared before FreeContents runs, which would otherwise free the very block being returned;
    // a selection handed to the caller is cleared for the same reason.
    m_hDib = nullptr;
    if (selection) {
        *selection = m_pSelection;
        m_pSelection = nullptr;
    }
    FreeContents();
    return dib;
}

BOOL CDibImage::Attach(HDIB dib)
{
    if (!dib) {
        FreeContents();
        return FALSE;
    }
    LONG width = 0, height = 0;
    {
        CGlobalLock lock(dib);
        // The size field and two LONGs make 12 bytes, enough to reach the dimensions in either
        // header form. A shorter block keeps 0 by 0 here and is refused by AttachWithSelection.
        if (lock && GlobalSize(dib) >= sizeof(DWORD) + sizeof(LONG) * 2) {
            width = GetDibWidth(lock.Bytes());
            height = GetDibHeight(lock.Bytes());
        }
    }
    // A top-down block is turned bottom-up by AttachWithSelection.
    if (height < 0 && height != std::numeric_limits<LONG>::min())
        height = -height;
    // Allocated before AttachWithSelection frees the old content, so that running out of memory
    // here leaves the present picture in place.
    auto* selection = new (std::nothrow) CImageSelection(RECT{0, 0, width, height});
    if (!selection) {
        GlobalFree(dib);
        return FALSE;
    }
    return AttachWithSelection(dib, selection);
}

BOOL CDibImage::AttachWithSelection(HDIB dib, CImageSelection* selection)
{
    FreeContents();
    if (!dib || !selection) {
        GlobalFree(dib);
        delete selection;
        return FALSE;
    }
    // A block that does not hold what its header declares is refused, so no
    // later call reads or writes past it.
    bool sound;
    {
        CGlobalLock lock(dib);
        CDibLayout layout;
        // The layout is checked against the block's real size before any row is moved, since
        // TurnTopDownRows trusts the offsets and counts it is given.
        sound = lock && ParseDibLayout(lock.Bytes(), GlobalSize(dib), layout);
        // Blocks are bottom-up from here on: a top-down one has its rows
        // turned now (an RLE stream, which runs bottom-up by its nature,
        // cannot be and is refused).
        if (sound && layout.bTopDown)
            sound = !layout.IsRle() && TurnTopDownRows(lock.Bytes(), layout);
    }
    if (!sound) {
        GlobalFree(dib);
        delete selection;
        return FALSE;
    }
    // The block must be in place before ReadBitCount is called, because that reads the header
    // through m_hDib.
    m_hDib = dib;
    {
        CGlobalLock lock(dib);
        m_nWidth = GetDibWidth(lock.Bytes());
        m_nHeight = GetDibHeight(lock.Bytes());
    }
    m_nBitsPerPixel = ReadBitCount();
    m_nStride = LONG(DibStride(m_nWidth, m_nBitsPerPixel));
    m_pSelection = selection;
    CPalette palette;
    // The result is not checked: a picture whose palette cannot be built is still attached,
    // without a palette.
    MakeDibPalette(dib, palette);
    // Hands the palette over to the image, which deletes it in FreeContents; otherwise it would go
    // with the local object.
    m_hPalette = palette.Detach();
    return TRUE;
}

BOOL CDibImage::CreateBlank(int width, int height, int bitsPerPixel, bool zeroPixels)
{
    FreeContents();
    // A negative size would make a block too small for its own header.
    if (width < 0 || height < 0)
        return FALSE;
    m_hPalette = CreateHalftonePalette();
    if (!m_hPalette)
        return FALSE;

    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bitsPerPixel);
    // Only depths of 1, 4 and 8 bits declare a table; for others the count is 0 and the pixels
    // directly follow the header.
    header.biClrUsed = DWORD(ColorCountForDepth(bitsPerPixel));
    header.biClrImportant = header.biClrUsed;

    const std::uint64_t stride = DibStride(width, bitsPerPixel);
    // Index pictures get room for the colour table their header declares,
    // filled with a grey ramp, so nothing reads or writes past the block.
    const std::uint64_t tableBytes = std::uint64_t(header.biClrUsed) * sizeof(RGBQUAD);
    // Testing the stride first bounds both factors below 2^31, so their product fits in 64 bits.
    // At 24 bits, 20000 by 20000 pixels need 1.2 billion bytes and pass, while 40000 by 40000 need
    // 4.8 billion and are refused.
    if (stride > 0x7FFFFFFF || std::uint64_t(height) * stride > MAX_DIB_BYTES - sizeof(BITMAPINFOHEADER) - tableBytes)
        return FALSE;
    const std::uint64_t blockBytes = sizeof(BITMAPINFOHEADER) + tableBytes + std::uint64_t(height) * stride;
    m_pSelection = new (std::nothrow) CImageSelection(RECT{0, 0, width, height});
    if (!m_pSelection)
        return FALSE;
    m_nWidth = width;
    m_nHeight = height;
    m_nBitsPerPixel = bitsPerPixel;
    m_nStride = LONG(stride);

    HDIB dib = zeroPixels ? GlobalAlloc(blockBytes, BMP_BLOCK_PAGE_OFFSET)
                          : GlobalAllocUninitialised(blockBytes, BMP_BLOCK_PAGE_OFFSET);
    if (!dib)
        return FALSE;
    {
        CGlobalLock lock(dib);
        // Header and table are written in full because an uninitialised block comes with arbitrary
        // bytes.
        std::memcpy(lock.Bytes(), &header, sizeof header);
        auto* table = reinterpret_cast<RGBQUAD*>(lock.Bytes() + sizeof header);
        for (DWORD i = 0; i < header.biClrUsed; ++i) {
            // Spreads the entries evenly from black to white: 16 colours step by 17 (0, 17, up to
            // 255) and 2 colours give 0 and 255. The loop body runs only with a count of at least
            // 2, so the divisor is not 0.
            const BYTE v = BYTE(i * 255 / (header.biClrUsed - 1));
            table[i] = {v, v, v, 0};
        }
    }
    m_hDib = dib;
    return TRUE;
}

int CDibImage::ReadBitCount() const
{
    if (!m_hDib)
        return 0;
    CGlobalLock lock(m_hDib);
    const BYTE* header = lock.Bytes();
    return IsInfoHeader(header) ? InfoHeader(header)->biBitCount : CoreHeader(header)->bcBitCount;
}

// Bit-field pictures do not count as compressed, since their rows have a fixed stride; only
// run-length streams lack one.
BOOL CDibImage::IsCompressed() const
{
    if (!m_hDib)
        return FALSE;
    CGlobalLock lock(m_hDib);
    const BYTE* header = lock.Bytes();
    return IsInfoHeader(header)
           && (InfoHeader(header)->biCompression == BI_RLE8 || InfoHeader(header)->biCompression == BI_RLE4);
}

BOOL CDibImage::CanAccessPixels() const
{
    if (IsCompressed())
        return FALSE;
    return m_nBitsPerPixel == 1 || m_nBitsPerPixel == 4 || m_nBitsPerPixel == 8 || m_nBitsPerPixel == 24;
}

int CDibImage::ColorCountForDepth(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

void CDibImage::SetSelection(CImageSelection* selection)
{
    // The old selection is deleted before the new one is stored, so the object already held must
    // not be passed in again.
    delete m_pSelection;
    m_pSelection = selection;
}

BYTE* CDibImage::GetPixelAddress(int x, int y, BYTE* bits) const
{
    if (IsCompressed())
        return nullptr;
    // Row y of the picture is block row height - 1 - y.
    BYTE* row = bits + std::int64_t(m_nHeight - y - 1) * m_nStride;
    switch (m_nBitsPerPixel) {
    // Several pixels share a byte at 1 and 4 bits, and the address alone does not say which bits
    // are meant: at 1 bit, pixel 10 lies in byte 1 together with pixels 8 to 15.
    case 1: return row + x / 8;
    case 4: return row + x / 2;
    case 8: return row + x;
    case 24: return row + std::int64_t(3) * x;
    default: return nullptr;
    }
}

BOOL CDibImage::ReadPixel(int x, int y, DWORD* value, BYTE* bits) const
{
    if (!m_hDib || !CanAccessPixels() || x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight)
        return FALSE;
    // A caller that passes bits must hold its own lock for as long as it uses them; loops do this
    // to avoid locking the block for every pixel.
    CGlobalLock lock(bits ? nullptr : m_hDib);
    if (!bits)
        bits = GetDibBits(lock.Bytes());
    // Asks for column 0 because the index readers and the 24-bit offset add x themselves; passing
    // x here would count it twice.
    const BYTE* row = GetPixelAddress(0, y, bits);
    if (!row)
        return FALSE;
    switch (m_nBitsPerPixel) {
    case 1: *value = IndexAt<1>(row, x); break;
    case 4: *value = IndexAt<4>(row, x); break;
    case 8: *value = IndexAt<8>(row, x); break;
    // Only 24 bits can arrive here, as CanAccessPixels has turned away the depths not listed.
    default: *value = LoadPixel24(row + std::int64_t(3) * x); break;
    }
    return TRUE;
}

BOOL CDibImage::WritePixel(int x, int y, const DWORD* value, BYTE* bits)
{
    // The coordinates are checked here because GetPixelAddress does not check them, and a bad one
    // would write outside the rows.
    if (!m_hDib || !CanAccessPixels() || x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight)
        return FALSE;
    CGlobalLock lock(bits ? nullptr : m_hDib);
    if (!bits)
        bits = GetDibBits(lock.Bytes());
    BYTE* row = GetPixelAddress(0, y, bits);
    if (!row)
        return FALSE;
    switch (m_nBitsPerPixel) {
    // Any non-zero value sets a 1-bit pixel.
    case 1: StoreIndexAt<1>(row, x, *value ? 1u : 0u); break;
    case 4: StoreIndexAt<4>(row, x, *value); break;
    case 8: StoreIndexAt<8>(row, x, *value); break;
    default: StorePixel24(row + std::int64_t(3) * x, *value); break;
    }
    return TRUE;
}

const CAlphaPlane* CDibImage::GetAlpha() const
{
    // The size is compared at each call, so a plane that does not match the picture counts as none
    // instead of being read with the wrong dimensions.
    if (!m_pAlpha || !m_hDib || m_pAlpha->GetWidth() != m_nWidth || m_pAlpha->GetHeight() != m_nHeight)
        return nullptr;
    return m_pAlpha.get();
}

void CDibImage::SetAlpha(std::shared_ptr<const CAlphaPlane> alpha)
{
    if (alpha && (alpha->IsEmpty() || alpha->GetWidth() != m_nWidth || alpha->GetHeight() != m_nHeight))
        alpha.reset();
    m_pAlpha = std::move(alpha);
}

bool CDibImage::SetAlpha(CAlphaPlane&& plane)
{
    // The old plane goes first, so a failure below leaves the picture without one rather than with
    // an outdated one.
    m_pAlpha.reset();
    if (plane.IsEmpty())
        return true;
    std::shared_ptr<const CAlphaPlane> shared;
    if (!MakeSharedPlane(std::move(plane), shared))
        return false;
    // The other overload discards a plane of the wrong size, and true is still returned: it means
    // that memory sufficed, not that the picture now has a plane.
    SetAlpha(std::move(shared));
    return true;
}

BOOL CDibImage::CopySelectionTo(CDibImage& target) const
{
    if (!m_hDib || !m_pSelection)
        return FALSE;
    RECT rect;
    m_pSelection->GetRect(&rect);
    const CSelectionBounds bounds = BoundsOf(rect);
    // This frees what target held, so target must not be this image. It also runs before the depth
    // is checked, so a refused source leaves target as a black picture of the selection's size.
    if (!target.CreateBlank(bounds.width, bounds.height, 24))
        return FALSE;
    if (bounds.IsEmpty())
        return TRUE;
    // Only a 24-bit picture can be read as colours; inside the picture every
    // selected pixel is copied, so a failed read means a non-24-bit source or
    // a selection reaching outside the picture.
    if (!Is24Bit() || !CanAccessPixels())
        return FALSE;
    const std::int64_t clippedLeft = std::max<std::int64_t>(bounds.left, 0);
    const std::int64_t clippedRight = std::min<std::int64_t>(bounds.Right(), m_nWidth);
    const std::int64_t clippedTop = std::max<std::int64_t>(bounds.top, 0);
    const std::int64_t clippedBottom = std::min<std::int64_t>(bounds.Bottom(), m_nHeight);
    // True only if clipping changed no edge. In a picture 100 wide, a selection from 90 to 110 has
    // its right edge clipped to 100 and takes the pixel-by-pixel path.
    const bool inside = clippedLeft == bounds.left && clippedRight == bounds.Right() && clippedTop == bounds.top
                        && clippedBottom == bounds.Bottom();
    CGlobalLock source(m_hDib);
    CGlobalLock copy(target.m_hDib);
    const BYTE* sourceBits = GetDibBits(source.Bytes());
    BYTE* targetBits = GetDibBits(copy.Bytes());
    if (!inside) {
        // The walk would stop at the first pixel outside the picture: copy
        // whole rows up to that row, and the part of that row before it.
        for (std::int64_t y = bounds.top; y < bounds.Bottom(); ++y) {
            for (std::int64_t x = bounds.left; x < bounds.Right(); ++x) {
                DWORD value;
                // The first pixel outside the picture ends the copy with failure. What was copied
                // so far stays in target, and the rest remains black from CreateBlank.
                if (!ReadPixel(int(x), int(y), &value, const_cast<BYTE*>(sourceBits)))
                    return FALSE;
                target.WritePixel(int(x - bounds.left), int(y - bounds.top), &value, targetBits);
            }
        }
        return TRUE;
    }
    // Only the pixels' own bytes are copied, not the row padding: 10 pixels are 30 bytes in a
    // 32-byte target row.
    const std::size_t rowBytes = std::size_t(bounds.width) * 3;
    for (LONG y = 0; y < bounds.height; ++y) {
        // Both blocks are bottom-up, but each has its own height and stride. With a picture 100
        // high and a selection 20 high from row 10, the first row goes from block row 89 to block
        // row 19.
        const BYTE* from =
            sourceBits + std::int64_t(m_nHeight - 1 - (bounds.top + y)) * m_nStride + std::int64_t(bounds.left) * 3;
        BYTE* to = targetBits + std::int64_t(target.m_nHeight - 1 - y) * target.m_nStride;
        std::memcpy(to, from, rowBytes);
    }
    return TRUE;
}
