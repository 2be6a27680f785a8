// The apply steps of imagora-cli, each one call on the image.
#pragma once

#include "arguments.h"
#include "image/dibimage.h"

// Runs step on image; 0 on success, otherwise the string-table id of the
// text that reports the failure, with reason (when given), where the step
// can tell one, saying why.
UINT RunStep(CDibImage& image, const CStep& step, std::string* reason = nullptr);

// The selection a rectangle gives on a picture of width x height, as the view
// makes it from a dragged band at scale 1: normalised so that left <= right
// and top <= bottom, then each edge limited to the picture. A band wholly
// beside the picture keeps an edge past its opposite one and selects nothing.
RECT ClipSelection(const RECT& band, LONG width, LONG height);

// Replaces the picture by what drawing it at scale 1 shows, as a 24-bit
// picture with the same selection; non-zero on success. The history is kept
// and nothing is recorded in it, as when a file is loaded.
BOOL RenderTo24Bit(CDibImage& image);

// Why RenderTo24Bit could not render image: a result larger than a BMP file
// can hold, or no memory for it.
std::string RenderFailureReason(const CDibImage& image);
