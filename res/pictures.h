// The pictures of the tool-bar buttons (bitmaps 128 and 161, 16 x 15 pixels
// a button) and of the three tool cursors (resources 135 to 137, 32 x 32
// monochrome), as plain pixel data: one string a row, one character a pixel.
#pragma once

#include <cstdint>
#include <span>

// A picture drawn with the characters of the legend below.
struct CPicture {
    int nWidth;
    int nHeight;
    std::span<const char* const> rows;
};

// Colour of a picture character as 0xRRGGBB, or -1 for a transparent pixel:
// '.' transparent, 'k' black, 'w' white, 'g' grey, 'l' light grey,
// 'r' red, 'm' dark red, 'G' green, 'd' dark green, 'b' blue, 'n' navy,
// 'y' yellow, 'o' dark yellow, 'c' cyan, 'p' magenta. Cursors use only '.',
// 'k' and 'w'.
std::int32_t PictureColour(char c);

// Resource ids.
constexpr unsigned IDR_TOOLBAR = 128;     // buttons of the main tool bar
constexpr unsigned IDR_TOOLPALETTE = 161; // buttons of the tool palette
constexpr unsigned IDC_MAGNIFY = 135;
constexpr unsigned IDC_SELECT_COLOR = 136;
constexpr unsigned IDC_SELECT_RECT = 137;

constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;
constexpr int kCursorSize = 32;

// The command ids of tool bar 128 or 161 in order, 0 for a separator; empty
// for other ids.
std::span<const unsigned> GetToolBarButtons(unsigned resourceId);
// The 16 x 15 picture of a button's command, or null.
const CPicture* FindButtonPicture(unsigned commandId);

struct CCursorPicture {
    CPicture picture; // drawn at the top-left of the 32 x 32 cursor
    int nHotX;
    int nHotY;
};
// The cursor picture of resource 135, 136 or 137, or null.
const CCursorPicture* FindCursorPicture(unsigned resourceId);
