/*
 * Describes two menu trees and a list of shortcut keys as constant tables, and hands them out
 * through two lookup functions. The trees are built from the bottom up: commands and separators
 * fill an array, a popup refers to that array, and an array of popups forms the menu bar. A caller
 * gets the top level for an id and walks down through each popup's items. Nothing changes at run
 * time, so the spans handed out stay valid and can be read at any time.
 */
#include "menus.h"

#include "commands.h"

namespace {

constexpr CMenuItem Cmd(unsigned id, const char* text)
{
    return {CMenuItem::Command, id, text, {}};
}
// One value serves as each divider, since listing it in an array copies it. Its id is 0 and its
// text null, so code walking a menu must look at the kind before using either.
constexpr CMenuItem kSeparator{CMenuItem::Separator, 0, nullptr, {}};
// Only a span of the items is kept, so the array passed in must have static storage; a temporary
// would leave the popup pointing at dead memory. The array must also be defined above the popup
// that names it.
constexpr CMenuItem Pop(const char* text, std::span<const CMenuItem> items)
{
    return {CMenuItem::Popup, 0, text, items};
}

// Menu 128: the main window without an image window.
constexpr CMenuItem kFile128[] = {
    Cmd(ID_FILE_OPEN, "&Open...\tCtrl+O"),
    kSeparator,
    Cmd(ID_FILE_PRINT_SETUP, "P&rint Setup..."),
    kSeparator,
    Cmd(ID_FILE_MRU_FIRST, "Recent File"),
    kSeparator,
    Cmd(ID_APP_EXIT, "E&xit"),
};
constexpr CMenuItem kView128[] = {
    Cmd(ID_VIEW_TOOLBAR, "&Toolbar"),
    Cmd(ID_VIEW_STATUS_BAR, "&Status Bar"),
    Cmd(ID_VIEW_HISTOGRAM, "&Histogram"),
    Cmd(ID_VIEW_TOOL_PALETTE, "Too&l Palette"),
    Cmd(ID_VIEW_COLOR_PALETTE, "&Color Palette"),
    kSeparator,
};
// Both menus use this array, so a change here shows in each.
constexpr CMenuItem kHelp[] = {
    Cmd(ID_APP_ABOUT, "&About RVN..."),
};
constexpr CMenuItem kMenu128[] = {
    Pop("&File", kFile128),
    Pop("&View", kView128),
    Pop("&Help", kHelp),
};

// Menu 129: an image window is active.
constexpr CMenuItem kFile129[] = {
    Cmd(ID_FILE_OPEN, "&Open...\tCtrl+O"),
    Cmd(ID_FILE_CLOSE, "&Close"),
    kSeparator,
    Cmd(ID_FILE_SAVE, "&Save\tCtrl+S"),
    Cmd(ID_FILE_SAVE_AS, "Save &As...\tCtrl+Shift+S"),
    kSeparator,
    Cmd(ID_FILE_PRINT, "&Print...\tCtrl+P"),
    Cmd(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
    Cmd(ID_FILE_PRINT_SETUP, "Print Set&up..."),
    kSeparator,
    Cmd(ID_FILE_MRU_FIRST, "Recent File"),
    kSeparator,
    Cmd(ID_APP_EXIT, "E&xit"),
};
constexpr CMenuItem kEdit129[] = {
    Cmd(ID_EDIT_UNDO, "&Undo\tCtrl+Z"),
    Cmd(ID_EDIT_REDO, "&Redo\tCtrl+A"),
    kSeparator,
    Cmd(ID_EDIT_SELECT_ALL, "Select &All"),
    Cmd(ID_WINDOW_NEW, "Duplicate Image"),
    kSeparator,
    Cmd(ID_EDIT_COPY, "&Copy\tCtrl+C"),
    Cmd(ID_EDIT_PASTE, "&Paste\tCtrl+V"),
    Cmd(ID_EDIT_PASTE_NEW, "Paste as &New Image"),
};
// Cannot be shared with menu 128 as the Help popup is, because the histogram entry has a different
// text here.
constexpr CMenuItem kView129[] = {
    Cmd(ID_VIEW_TOOLBAR, "&Toolbar"),
    Cmd(ID_VIEW_STATUS_BAR, "&Status Bar"),
    Cmd(ID_VIEW_HISTOGRAM, "&Histogram Window"),
    Cmd(ID_VIEW_TOOL_PALETTE, "Too&l Palette"),
    Cmd(ID_VIEW_COLOR_PALETTE, "&Color Palette"),
    kSeparator,
};
constexpr CMenuItem kChannels[] = {
    Cmd(ID_CHANNEL_SPLITTING, "&Splitting"),
    Cmd(ID_CHANNEL_COMBINING, "&Combining..."),
};
constexpr CMenuItem kColorDepth[] = {
    Cmd(ID_IMAGE_CONVERT24, "1&6 Million Colors (24 bit)"),
};
constexpr CMenuItem kHueSaturation[] = {
    Cmd(ID_ADJUST_HUE, "&Hue..."),
    Cmd(ID_ADJUST_SATURATION, "&Saturation..."),
    Cmd(ID_ADJUST_HSL, "Hue / Saturation / &Luminosity..."),
};
// The mnemonics are distinct within this popup: Blue uses l because Brightness has B, and the last
// entry uses a because Highlight and Shadow have H and S. That entry is a popup inside a popup
// inside Image, so a reader of the tree must recurse to any depth.
constexpr CMenuItem kAdjust[] = {
    Cmd(ID_ADJUST_BRIGHTNESS, "&Brightness..."),
    Cmd(ID_ADJUST_RED, "&Red..."),
    Cmd(ID_ADJUST_GREEN, "&Green..."),
    Cmd(ID_ADJUST_BLUE, "B&lue..."),
    kSeparator,
    Cmd(ID_ADJUST_SHADOW, "&Shadow..."),
    Cmd(ID_ADJUST_MIDTONE, "&Midtone..."),
    Cmd(ID_ADJUST_HIGHLIGHT, "&Highlight..."),
    kSeparator,
    Pop("Hue / S&aturation", kHueSaturation),
};
constexpr CMenuItem kRotate[] = {
    Cmd(ID_ROTATE_CLOCKWISE, "90\u00B0 &Clockwise"),
    Cmd(ID_ROTATE_ANTICLOCKWISE, "90\u00B0 &Anticlockwise"),
    Cmd(ID_ROTATE_HALF, "&180\u00B0"),
};
constexpr CMenuItem kImage129[] = {
    Cmd(ID_IMAGE_INFORMATION, "Im&age Information..."),
    kSeparator,
    Pop("C&hannels", kChannels),
    kSeparator,
    Cmd(ID_IMAGE_NEGATIVE, "&Negative Image"),
    Cmd(ID_IMAGE_GREYSCALE, "&Gray Scale"),
    Cmd(ID_IMAGE_CONTRAST, "&Contrast..."),
    Cmd(ID_IMAGE_GAMMA, "&Gamma Correction..."),
    Pop("&Increase Color Depth", kColorDepth),
    kSeparator,
    Pop("A&djust", kAdjust),
    Cmd(ID_IMAGE_SET_COLOR, "&Set Color..."),
    Cmd(ID_IMAGE_FLIP, "&Flip"),
    Cmd(ID_IMAGE_MIRROR, "&Mirror"),
    Pop("&Rotate", kRotate),
    Cmd(ID_IMAGE_CROP, "Cro&p to Selection"),
};
// The texts are the same as in kMedian, so an entry can be told apart only by its id, not by its
// text.
constexpr CMenuItem kMean[] = {
    Cmd(ID_MEAN_3X3, "3x3"),
    Cmd(ID_MEAN_5X5, "5x5"),
    Cmd(ID_MEAN_7X7, "7x7"),
};
constexpr CMenuItem kMedian[] = {
    Cmd(ID_MEDIAN_3X3, "3x3"),
    Cmd(ID_MEDIAN_5X5, "5x5"),
    Cmd(ID_MEDIAN_7X7, "7x7"),
};
constexpr CMenuItem kSharpening[] = {
    Cmd(ID_SHARPEN_BALANCED0, "Balanced 0"),
    Cmd(ID_SHARPEN_BALANCED1, "Balanced 1"),
    Cmd(ID_SHARPEN_UNBALANCED, "Unbalanced"),
};
constexpr CMenuItem kPrewitt[] = {
    Cmd(ID_PREWITT_NORTH, "North"),         Cmd(ID_PREWITT_NORTHEAST, "Northeast"),
    Cmd(ID_PREWITT_EAST, "East"),           Cmd(ID_PREWITT_SOUTHEAST, "Southeast"),
    Cmd(ID_PREWITT_SOUTH, "South"),         Cmd(ID_PREWITT_SOUTHWEST, "Southwest"),
    Cmd(ID_PREWITT_NORTHWEST, "Northwest"), Cmd(ID_PREWITT_WEST, "West"),
};
constexpr CMenuItem kSobel[] = {
    Cmd(ID_SOBEL_HORIZONTAL, "Horizontal"),
    Cmd(ID_SOBEL_VERTICAL, "Vertical"),
};
constexpr CMenuItem kRoberts[] = {
    Cmd(ID_ROBERTS_45, "45\u00BA"),
    Cmd(ID_ROBERTS_135, "135\u00BA"),
};
constexpr CMenuItem kFilters129[] = {
    Cmd(ID_FILTER_NOISE, "Add &Noise..."),
    kSeparator,
    Pop("Mean", kMean),
    Pop("Median", kMedian),
    Pop("Sharpening", kSharpening),
    Pop("Prewitt", kPrewitt),
    Pop("Sobel", kSobel),
    Pop("Roberts", kRoberts),
    Cmd(ID_FILTER_USER_DEFINED, "&User Defined Filter..."),
    kSeparator,
};
constexpr CMenuItem kWindow129[] = {
    kSeparator,
    Cmd(ID_WINDOW_CASCADE, "&Cascade"),
    Cmd(ID_WINDOW_TILE_HORZ, "Tile &Horizontally"),
    Cmd(ID_WINDOW_TILE_VERT, "&Tile Vertically"),
    Cmd(ID_WINDOW_CLOSE_ALL, "Close &All"),
};
constexpr CMenuItem kMenu129[] = {
    Pop("&File", kFile129),       Pop("&Edit", kEdit129),     Pop("&View", kView129), Pop("&Image", kImage129),
    Pop("F&ilters", kFilters129), Pop("&Window", kWindow129), Pop("&Help", kHelp),
};

// The key shown after the tab in a menu text is separate data from this table, so a changed
// shortcut has to be edited in both places, and for Ctrl+O in both File popups.
constexpr CAccelerator kAccelerators[] = {
    {"Ctrl+O", ID_FILE_OPEN},          {"Ctrl+P", ID_FILE_PRINT}, {"Ctrl+S", ID_FILE_SAVE},
    {"Ctrl+Shift+S", ID_FILE_SAVE_AS}, {"Ctrl+C", ID_EDIT_COPY},  {"Ctrl+V", ID_EDIT_PASTE},
};

} // namespace

std::span<const CMenuItem> GetMenuResource(unsigned id)
{
    if (id == IDR_MAINFRAME)
        return kMenu128;
    if (id == IDR_IMAGETYPE)
        return kMenu129;
    // An unknown id gives a span of length 0, so a caller that just loops over the result adds
    // nothing and needs no check.
    return {};
}

std::span<const CAccelerator> GetAcceleratorTable()
{
    return kAccelerators;
}
