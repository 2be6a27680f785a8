// The picture a paste puts into an image: read from a file (imagora-cli's
// paste step) or from the bytes of one of the clipboard's forms (the
// program's Paste), and made ready for the operation: 24 bits, with the
// alpha plane it brought. Copy's forms of a selection come from here too.
#pragma once

#include "../image/dibimage.h"

#include <cstddef>
#include <string>
#include <vector>

// Makes picture ready for pasting: a picture of another depth (an 8-bit
// GIF, a 32-bit BMP) is drawn as 24 bits, keeping its alpha plane. False
// with the reason when it cannot be.
bool MakePastePicture(CDibImage& picture, std::string* reason = nullptr);

// Reads the picture of path (any form Imagora opens) with its alpha plane,
// ready for pasting; false with the reason (in the program's words, as
// opening gives it) when it cannot be read.
bool LoadPastePicture(const std::string& path, CDibImage& picture, std::string* reason = nullptr);

// The picture Copy puts on the clipboard: the part of image under its
// selection's bounding rectangle (cut at the picture's edges; the whole
// picture when that holds no pixel) as a 24-bit picture, with the alpha
// plane's part under it. A picture of another depth is drawn as 24 bits
// first. False with the reason when it cannot be made.
bool MakeCopyPicture(const CDibImage& image, CDibImage& picture, std::string* reason = nullptr);

// The bytes of a BMP file holding the 24-bit picture (the clipboard's
// "image/bmp" form): the 14-byte file header and the packed DIB. False
// when the picture is not a plain 24-bit one or memory runs out.
bool BmpFileBytesOf(const CDibImage& picture, std::vector<BYTE>& bytes);
