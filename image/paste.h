// Placing one 24-bit picture into another: where the pasted picture lands
// once it is cut at the target's edges, and the row kernel that lays its
// pixels over the target's (plain per-pixel code; an opaque row is a copy).
#pragma once

#include "dibimage.h"

#include <cstdint>

class CAlphaPlane;

// The part of a picture of sourceWidth x sourceHeight, put with its
// top-left corner at (left, top) of a target of targetWidth x targetHeight
// (any offsets, negative ones too), that lies inside the target: width x
// height pixels from (sourceLeft, sourceTop) of the picture land at
// (targetLeft, targetTop) of the target. Empty when nothing lands.
struct CPastePlacement {
    LONG sourceLeft = 0;
    LONG sourceTop = 0;
    LONG targetLeft = 0;
    LONG targetTop = 0;
    LONG width = 0;
    LONG height = 0;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};
CPastePlacement PlacePaste(LONG targetWidth, LONG targetHeight, LONG sourceWidth, LONG sourceHeight, LONG left,
                           LONG top);

// Lays count pixels of source (24-bit, the bytes blue, green, red) over as
// many of target. sourceAlpha and targetAlpha hold one byte a pixel (0
// transparent, 255 opaque), or are null for opaque pixels; targetAlpha, when
// given, is updated. With source alpha a and target alpha b (255 where a
// plane is missing), each channel becomes
//     w = b (255 - a), d = 255 a + w,
//     c = (255 a s + w t + d / 2) / d,   alpha = (d + 127) / 255,
// in integer division (the straight-alpha "over" of the pasted picture on
// the target, rounded to nearest): a = 255 puts the pasted colour, a = 0
// leaves the target, and an opaque target gets round((a s + (255 - a) t) /
// 255) and stays opaque.
void PasteRow(const BYTE* source, const BYTE* sourceAlpha, BYTE* target, BYTE* targetAlpha, std::int64_t count);

// Lays picture over target with its top-left corner at (left, top), cut at
// target's edges; targetAlpha (target's size), when given, gets the pasted
// transparency as PasteRow gives it. Both pictures must be 24-bit with
// readable pixels (false, nothing changed, otherwise); a picture that lies
// wholly outside changes nothing. Rows go to worker threads; nothing is
// allocated.
bool PastePicture(CDibImage& target, CAlphaPlane* targetAlpha, const CDibImage& picture, LONG left, LONG top);
