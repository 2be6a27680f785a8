// Embedded ICC profiles, converted to sRGB with Little CMS (perceptual
// intent), so that pictures of wide-gamut cameras show their colours.
#pragma once

#include "../image/dibimage.h"

#include <string>
#include <vector>

enum class EProfileResult { Converted, AlreadySrgb, NotApplied };

// Converts the 8-bit (its colour table) or 24-bit picture of dib from the
// profile icc to sRGB; description gets the profile's name.
EProfileResult ConvertToSrgb(const std::vector<BYTE>& icc, HDIB dib, std::string& description);
