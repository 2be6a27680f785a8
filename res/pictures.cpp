/*
 * Holds the toolbar button and cursor pictures as rows of letters, one letter per pixel, with the
 * tables that tie them to ids. GetToolBarButtons gives the command ids of a toolbar,
 * FindButtonPicture the picture for one of them, and PictureColour the colour of a single letter.
 * Cursors are found by resource id through FindCursorPicture and carry a hot spot as well.
 * Everything is constant data, so returned pointers and spans stay valid for the whole run and are
 * not to be freed.
 */
#include "pictures.h"

#include "commands.h"

#include <string_view>

namespace {

// Runs at compile time in the static_asserts below, so a row with a letter too many or too few
// stops the build instead of shifting the picture. It checks the width of the rows, not how many
// there are; N is simply taken from the array.
template <std::size_t N>
constexpr bool RowsAre(const char* const (&rows)[N], std::size_t width)
{
    for (const char* row : rows)
        if (std::string_view(row).size() != width)
            return false;
    return true;
}

// ---- Buttons, 16 x 15 ----

constexpr const char* kOpen[] = {
    "................", "................", "..........kkk...", ".........k...k.k", "..............kk",
    ".kkk.........kkk", "kyyykkkkkkk.....", "kywyywyywyk.....", "kwyywkkkkkkkkkk.", "kyywkoooooooook.",
    "kywkoooooooook..", "kwkoooooooook...", "kkoooooooook....", "kkkkkkkkkkk.....", "................",
};

// The letters are explained by PictureColour: here 'n' is the dark blue body, 'w' and 'g' the
// label with its lines, 'l' the light grey shutter.
constexpr const char* kSave[] = {
    "................", ".kkkkkkkkkkkkkk.", ".knkwwwwwwwwknk.", ".knkwwwwwwwwknk.", ".knkwggggggwknk.",
    ".knkwwwwwwwwknk.", ".knkwggggggwknk.", ".knnkkkkkkkknnk.", ".knnnnnnnnnnnnk.", ".knnkkkkkkkknnk.",
    ".knnkllkkllknnk.", ".knnkllkkllknnk.", ".knnkllkkllknnk.", "..kkkkkkkkkkkkk.", "................",
};

// The single 'G' is a green lamp on the grey case. Case matters in these rows: a 'g' there would
// be mid grey.
constexpr const char* kPrint[] = {
    "................", "....kkkkkkkk....", "....kwwwwwwk....", "....kwkkkkwk....", "....kwwwwwwk....",
    "..kkkkkkkkkkkk..", ".kllllllllllllk.", ".kllllllllllGlk.", ".kllllllllllllk.", ".kkkkkkkkkkkkkk.",
    ".kllkwwwwwwkllk.", "..kkkwkkkkwkkk..", "....kwwwwwwk....", "....kkkkkkkk....", "................",
};

constexpr const char* kUndo[] = {
    "................", "................", "....n...........", "...nn...........", "..nnnnnnnnn.....",
    ".nnnnnnnnnnn....", "..nnnnnnnnnnn...", "...nn......nnn..", "....n.......nn..", "............nn..",
    "............nn..", "...........nnn..", "........nnnnn...", "........nnnn....", "................",
};

// The exact left-to-right mirror of kUndo, row by row; a change to one arrow has to be mirrored in
// the other to keep them a pair.
constexpr const char* kRedo[] = {
    "................", "................", "...........n....", "...........nn...", ".....nnnnnnnnn..",
    "....nnnnnnnnnnn.", "...nnnnnnnnnnn..", "..nnn......nn...", "..nn.......n....", "..nn............",
    "..nn............", "..nnn...........", "...nnnnn........", "....nnnn........", "................",
};

// A small tool window holding a magnifier and a dashed frame.
constexpr const char* kToolPalette[] = {
    "................", ".kkkkkkkkkkkkkk.", ".knnnnnnnnnnnnk.", ".kkkkkkkkkkkkkk.", ".kllllllllllllk.",
    ".kllkkkllklklkk.", ".klkwwwkllllllk.", ".klkwwwklklllkk.", ".kllkkklllllllk.", ".klllllklklklkk.",
    ".kllllllllllllk.", ".kllllllllllllk.", ".kllllllllllllk.", ".kkkkkkkkkkkkkk.", "................",
};

// The frame leaves 12 columns inside, split into three blocks of four in the two upper bands and
// four blocks of three in the lowest one.
constexpr const char* kColorPalette[] = {
    "................", ".kkkkkkkkkkkkkk.", ".krrrrGGGGbbbbk.", ".krrrrGGGGbbbbk.", ".krrrrGGGGbbbbk.",
    ".krrrrGGGGbbbbk.", ".kyyyyccccppppk.", ".kyyyyccccppppk.", ".kyyyyccccppppk.", ".kyyyyccccppppk.",
    ".kkkkggglllwwwk.", ".kkkkggglllwwwk.", ".kkkkggglllwwwk.", ".kkkkkkkkkkkkkk.", "................",
};

// Black axes on the left and at the bottom, with red, green and blue bars overlapping between
// them.
constexpr const char* kHistogram[] = {
    "................", ".k..............", ".k.......b......", ".k.......b......", ".k......Gb......",
    ".k......Gb..b...", ".k...r..GbG.b...", ".k...rr.GbG.bG..", ".k..rrr.rbGrbG..", ".k..rrrrrbrrbrr.",
    ".k.rrrrrrrrrrrr.", ".k.rrrrrrrrrrrr.", ".kkkkkkkkkkkkkk.", "................", "................",
};

constexpr const char* kAbout[] = {
    "................", "....kkkkkkk.....", "...kwwwwwwwk....", "..kwwwnnwwwwk...", "..kwwwnnwwwwk...",
    "..kwwwwwwwwwk...", "..kwwnnnwwwwk...", "..kwwwnnwwwwk...", "..kwwwnnwwwwk...", "..kwwwnnwwwwk...",
    "..kwwnnnnwwwk...", "...kwwwwwwwk....", "....kkkwkkk.....", "......kwk.......", ".......k........",
};

constexpr const char* kMagnify[] = {
    "................", "....kkkk........", "..kkwwwwkk......", "..kwwwwwwk......", ".kwwwwwwwwk.....",
    ".kwwwwwwwwk.....", ".kwwwwwwwwk.....", ".kwwwwwwwwk.....", "..kwwwwwwk......", "..kkwwwwkkk.....",
    "....kkkk.kkk....", "..........kkk...", "...........kkk..", "............kk..", "................",
};

constexpr const char* kRectSelection[] = {
    "................", "................", ".kk.kk.kk.kk.kk.", ".k............k.", "................",
    ".k............k.", ".k............k.", "................", ".k............k.", ".k............k.",
    "................", ".k............k.", ".kk.kk.kk.kk.kk.", "................", "................",
};

// The list is kept by hand: a new button picture is checked only once it is named here.
static_assert(RowsAre(kOpen, kButtonWidth) && RowsAre(kSave, kButtonWidth) && RowsAre(kPrint, kButtonWidth)
              && RowsAre(kUndo, kButtonWidth) && RowsAre(kRedo, kButtonWidth) && RowsAre(kToolPalette, kButtonWidth)
              && RowsAre(kColorPalette, kButtonWidth) && RowsAre(kHistogram, kButtonWidth)
              && RowsAre(kAbout, kButtonWidth) && RowsAre(kMagnify, kButtonWidth)
              && RowsAre(kRectSelection, kButtonWidth));

// Ties a picture to the command it stands for, so that a button and a menu entry with the same id
// belong together.
struct CButtonPicture {
    unsigned nID;
    CPicture picture;
};

// Sets the common button size. The height is not compared with the number of rows, so a new
// picture must be drawn with exactly kButtonHeight rows.
constexpr CPicture Button(std::span<const char* const> rows)
{
    return CPicture{kButtonWidth, kButtonHeight, rows};
}

// Covers each command of both toolbars below. A command added to a toolbar needs an entry here
// too, or FindButtonPicture returns null for it. The order does not matter.
const CButtonPicture kButtonPictures[] = {
    {ID_FILE_OPEN, Button(kOpen)},
    {ID_FILE_SAVE, Button(kSave)},
    {ID_FILE_PRINT, Button(kPrint)},
    {ID_EDIT_UNDO, Button(kUndo)},
    {ID_EDIT_REDO, Button(kRedo)},
    {ID_VIEW_TOOL_PALETTE, Button(kToolPalette)},
    {ID_VIEW_COLOR_PALETTE, Button(kColorPalette)},
    {ID_VIEW_HISTOGRAM, Button(kHistogram)},
    {ID_APP_ABOUT, Button(kAbout)},
    {ID_TOOL_MAGNIFY, Button(kMagnify)},
    {ID_TOOL_RECT_SELECTION, Button(kRectSelection)},
};

// The zeros divide the buttons into groups: file, edit, windows and about. They are not commands
// and have no picture, so a reader must handle 0 before looking up a button.
constexpr unsigned kToolBar128[] = {
    ID_FILE_OPEN,         ID_FILE_SAVE,          ID_FILE_PRINT,     0, ID_EDIT_UNDO, ID_EDIT_REDO, 0,
    ID_VIEW_TOOL_PALETTE, ID_VIEW_COLOR_PALETTE, ID_VIEW_HISTOGRAM, 0, ID_APP_ABOUT,
};
constexpr unsigned kToolBar161[] = {ID_TOOL_MAGNIFY, ID_TOOL_RECT_SELECTION};

// ---- Cursors, drawn in the top-left 16 x 16 of 32 x 32 ----

// A magnifying glass; the hot spot is the middle of the lens.
constexpr const char* kMagnifyCursor[] = {
    "...kkkk.........", ".kkwwwwkk.......", ".kwwwwwwk.......", "kwwwwwwwwk......",
    "kwwwwwwwwk......", "kwwwwwwwwk......", "kwwwwwwwwk......", ".kwwwwwwk.......",
    ".kkwwwwkkk......", "...kkkk.kkk.....", ".........kkk....", "..........kkk...",
    "...........kkk..", "............kk..", "................", "................",
};

// A small cross-hair, black with a white edge so it shows on dark pictures;
// the hot spot is its centre.
constexpr const char* kSelectRectCursor[] = {
    "......wkw.......", "......wkw.......", "......wkw.......", "......wkw.......",
    "......wkw.......", "................", "wwwww.....wwwww.", "kkkkk..k..kkkkk.",
    "wwwww.....wwwww.", "................", "......wkw.......", "......wkw.......",
    "......wkw.......", "......wkw.......", "......wkw.......", "................",
};

// A colour picker (pipette); the hot spot is its tip at the bottom left.
constexpr const char* kSelectColorCursor[] = {
    "............kkk.", "...........kwwwk", "..........kwwwwk", ".......k.kwwwwk.",
    "........kwwwwk..", ".......kkkwwk...", "......kwwkkk....", ".....kwwwk.k....",
    "....kwwwk.......", "...kwwwk........", "..kwwwk.........", ".kwwwk..........",
    ".kwwk...........", "kkkk............", "kk..............", "k...............",
};

// Cursors fill only 16 columns of the larger cursor area, so their rows are checked against 16,
// not against the button width.
static_assert(RowsAre(kMagnifyCursor, 16) && RowsAre(kSelectRectCursor, 16) && RowsAre(kSelectColorCursor, 16));

struct CCursorEntry {
    unsigned nID;
    CCursorPicture cursor;
};

// The two numbers after each picture are the hot spot, column first, counted from 0 at the top
// left. The pipette's tip is the lone 'k' in column 0 of row 15; the cross-hair's centre is the
// 'k' in column 7 of row 7. The lens spans columns and rows 0 to 9, so its middle falls between
// pixels and (4, 5) is one of the four around it. Redrawing a cursor means checking these numbers
// again.
const CCursorEntry kCursors[] = {
    {IDC_MAGNIFY, {CPicture{16, 16, kMagnifyCursor}, 4, 5}},
    {IDC_SELECT_COLOR, {CPicture{16, 16, kSelectColorCursor}, 0, 15}},
    {IDC_SELECT_RECT, {CPicture{16, 16, kSelectRectCursor}, 7, 7}},
};

} // namespace

// Colours are 0xRRGGBB, so the largest is 0xFFFFFF and -1 can't be mistaken for one. Upper and
// lower case are different letters: 'g' is grey, 'G' is green.
std::int32_t PictureColour(char c)
{
    switch (c) {
    case 'k': return 0x000000;
    case 'w': return 0xFFFFFF;
    case 'g': return 0x808080;
    case 'l': return 0xC0C0C0;
    case 'r': return 0xFF0000;
    // The dark shades use 0x80 where the bright ones have 0xFF: 'm' goes with 'r', 'd' with 'G',
    // 'n' with 'b' and 'o' with 'y'.
    case 'm': return 0x800000;
    case 'G': return 0x00FF00;
    case 'd': return 0x008000;
    case 'b': return 0x0000FF;
    case 'n': return 0x000080;
    case 'y': return 0xFFFF00;
    case 'o': return 0x808000;
    case 'c': return 0x00FFFF;
    case 'p': return 0xFF00FF;
    // Reached by '.', the empty pixel of the pictures, and equally by a mistyped letter, which
    // therefore shows up as a hole. Callers must test for -1 before using the result as a colour.
    default: return -1;
    }
}

// The ids come in display order, group dividers included; an unknown resource id gives an empty
// span.
std::span<const unsigned> GetToolBarButtons(unsigned resourceId)
{
    if (resourceId == IDR_TOOLBAR)
        return kToolBar128;
    if (resourceId == IDR_TOOLPALETTE)
        return kToolBar161;
    return {};
}

const CPicture* FindButtonPicture(unsigned commandId)
{
    // A linear search is enough for a table of this size. The loop variable has to be a reference:
    // the address of a copy would be dead after the return.
    for (const CButtonPicture& entry : kButtonPictures)
        if (entry.nID == commandId)
            return &entry.picture;
    return nullptr;
}

// Takes the cursor's resource id, not the command id of the tool that shows it; an id without an
// entry gives null.
const CCursorPicture* FindCursorPicture(unsigned resourceId)
{
    for (const CCursorEntry& entry : kCursors)
        if (entry.nID == resourceId)
            return &entry.cursor;
    return nullptr;
}
