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
