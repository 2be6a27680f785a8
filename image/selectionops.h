// The operations of the operation table as free functions: each runs one
// operation through the operation frame on the image's selection and records
// the undo text it is handed (the row's), so that the row is the one place
// that names it. Each returns 1 on success and 0 on failure; the file named
// beside a group holds its kernel.
#pragma once

#include "dibimage.h"

// pointops.cpp: each channel c of every selected pixel becomes 255 - c;
// each pixel (v, v, v) with v = (R + G + B) / 3; each channel scaled about
// 128 by percent / 100 (any factor); each channel 255 x (c / 255)^gamma.
int NegateSelection(CDibImage& image, UINT undoId);
int GreySelection(CDibImage& image, UINT undoId);
int ContrastSelection(CDibImage& image, UINT undoId, int percent);
int GammaSelection(CDibImage& image, UINT undoId, float gamma);

// pointops.cpp (kernels in adjustkernels.cpp): red, green and blue (each
// -255 to 255) added to the channels of every selected pixel, clipped to
// 0..255; the pixels filled with one colour (each channel 0 to 255).
int ShiftChannelsSelection(CDibImage& image, UINT undoId, int red, int green, int blue);
int FillSelection(CDibImage& image, UINT undoId, int red, int green, int blue);

// pointops.cpp: each channel c moved by amount (-100 to 100) x the weight of
// c in the tone's range: c + round(amount x w(c) / 102000), clipped, with
// w(c) = (255 - c)^2, 4 c (255 - c) or c^2.
enum class ETone { Shadow, Midtone, Highlight };
int ToneSelection(CDibImage& image, UINT undoId, ETone tone, int amount);

// pointops.cpp (kernel in hslkernels.cpp): each selected pixel's hue turned
// by hue degrees (-180 to 180), its saturation scaled by 100 + saturation
// percent and its luminosity moved toward white or black by luminosity
// percent (each -100 to 100).
int HslSelection(CDibImage& image, UINT undoId, int hue, int saturation, int luminosity);

// noise.cpp: noise of percent (1 to 100) from the program's generator.
int NoiseSelection(CDibImage& image, UINT undoId, int percent);

// convert24.cpp: a 1-, 4- or 8-bit picture becomes the 24-bit picture of
// its selection's bounding rectangle (a 24-bit picture succeeds unchanged).
int ConvertSelectionTo24Bit(CDibImage& image, UINT undoId);

// geometry.cpp (kernels in geometrykernels.cpp), each moving the alpha plane
// with the pixels: the selection's rectangle turned upside down (flip) or
// left to right (mirror), failing for a selection that reaches past the
// picture; the whole picture turned by degrees (90 clockwise, -90
// anticlockwise, 180), its selection turned with it; the picture cut to
// the selection's rectangle, which must hold pixels and lie inside it.
int FlipSelection(CDibImage& image, UINT undoId);
int MirrorSelection(CDibImage& image, UINT undoId);
int RotatePicture(CDibImage& image, UINT undoId, int degrees);
int CropToSelection(CDibImage& image, UINT undoId);

// paste.cpp: picture (24 bits, with its alpha plane if it has one) laid
// over the picture with its top-left corner at the selection's, cut at the
// picture's edges; failing for a corner outside the picture. The target's
// alpha plane, if it has one, gets the pasted transparency (paste.h).
int PasteSelection(CDibImage& image, UINT undoId, const CDibImage& picture);

// neighbourhood.cpp: filter over the selection, as working copy of it.
int FilterSelection(CDibImage& image, UINT undoId, CPixelFilter& filter);
// kernels.cpp: the 3x3 mask whose rows act on picture rows y - 1 to y + 1
// (top to bottom), each on columns x - 1 to x + 1; divisor 1, bias 0.
int MaskSelection(CDibImage& image, UINT undoId, const int (&rows)[3][3]);
