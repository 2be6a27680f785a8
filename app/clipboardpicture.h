// Pictures on the system clipboard: Copy puts a picture there in the forms
// other programs paste (PNG with its transparency, a BMP file, and the
// toolkit's own image, from which it offers further forms); Paste and Paste
// as New Image take the picture another program (or Imagora) put there.
#pragma once

#include "../image/dibimage.h"

#include <string>

// True when the clipboard offers a picture in a form Imagora reads.
bool ClipboardHasPicture();

// Puts picture (24 bits, with its alpha plane if it has one) on the
// clipboard, in place of what was there; false with the reason when its
// forms cannot be made (the clipboard is then left as it was).
bool PutPictureOnClipboard(const CDibImage& picture, std::string* reason = nullptr);

// Reads the clipboard's picture into picture, ready for pasting (24 bits,
// with its alpha plane): its PNG form first, which keeps the transparency
// exactly, then whatever other image form the toolkit reads. False with
// the reason when the clipboard holds no picture or it cannot be read.
bool TakeClipboardPicture(CDibImage& picture, std::string* reason = nullptr);
