// The checks every reader makes before it decodes: the picture must fit a
// picture block (MAX_DIB_BYTES), the memory the machine has, and the file
// must be large enough for the pixels it claims (a tiny file that claims a
// huge picture, a decompression bomb, is refused at once).
#pragma once

#include "codec.h"

#include <cstdint>
#include <string>

// The bytes of a packed DIB of that size and depth with colours table
// entries; 0 when it could not exist.
std::uint64_t DibBlockBytes(LONG width, LONG height, int bits, int colours);

// Whether a picture of width x height of depth bits (with an alpha plane
// when alpha is set) fits a block and the memory available, besides
// extraBytes that the decoder needs too; otherwise false with the reason.
bool CheckPictureSize(LONG width, LONG height, int bits, bool alpha, std::uint64_t extraBytes, std::string& reason);

// Whether fileBytes can hold a picture of width x height when the densest
// coding of the form gives at most perByte pixels for each byte of the
// file; otherwise false with the reason.
bool CheckDensity(LONG width, LONG height, std::uint64_t fileBytes, double perByte, std::string& reason);

// The memory the process may still take: what the system has available
// (free and reclaimable memory and swap), within the process's own limits.
std::uint64_t AvailableMemory();

// The reason texts of the readers.
std::string LibraryReason(const char* library, const std::string& message);
std::string TruncatedReason();
std::string UnsupportedReason(const std::string& what);

// A new zero-filled bottom-up block with a 40-byte header of that size and
// depth and its colour table (colours entries of table; a grey table when
// table is null and bits is 8); null when memory runs out.
HDIB MakeDibBlock(LONG width, LONG height, int bits, const RGBQUAD* table, int colours);
// The 256 greys in order.
void FillGreyTable(RGBQUAD (&table)[256]);
