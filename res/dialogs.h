// The program's dialog templates: every control with its kind, id, text,
// position and size in dialog units. The framework's CDialog builds its
// window from these. Plain data; no Qt.
#pragma once

#include "../platform/wintypes.h"

#include <cstddef>
#include <span>

// Template ids.
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_USERFILTER = 153;
constexpr UINT IDD_COMBINE = 210;
constexpr UINT IDD_IMAGEINFO = 221;
constexpr UINT IDD_INTVALUE = 1507;
constexpr UINT IDD_FLOATVALUE = 3101;
constexpr UINT IDD_INTVALUES = 1508;
constexpr UINT IDD_PRINTSETUP = 1538;
constexpr UINT IDD_SELECTWINDOW = 1540;

// Control ids.
constexpr int IDC_STATIC = -1;
constexpr int IDC_VALUE = 101;        // value field of the value dialogs
constexpr int IDC_VALUE_LABEL = 1064; // label above it
constexpr int IDC_VALUE_SPIN = 1260;  // up-down control beside it
constexpr int IDC_FILTER_FIRST = 111; // 49 kernel cells, row by row
constexpr int IDC_FILTER_LAST = 159;
constexpr int IDC_FILTER_DIVISOR = 161;
constexpr int IDC_FILTER_BIAS = 162;
constexpr int IDC_COMBINE_RED = 1164;
constexpr int IDC_COMBINE_GREEN = 1165;
constexpr int IDC_COMBINE_BLUE = 1166;
constexpr int IDC_INFO_WIDTH = 1011;
constexpr int IDC_INFO_HEIGHT = 1012;
constexpr int IDC_INFO_FILENAME = 1031;
constexpr int IDC_INFO_BITS = 1034;
// The several-values dialog: row i (0 to 2) has a label, a field and an
// up-down control.
constexpr int IDC_VALUES_LABEL = 1070; // + i
constexpr int IDC_VALUES_FIELD = 1073; // + i
constexpr int IDC_VALUES_SPIN = 1076;  // + i
constexpr int IDC_INFO_FORMAT = 1035;
constexpr int IDC_PRINTER_NAME = 1139;
constexpr int IDC_PRINTER_TYPE = 1098;
constexpr int IDC_PRINTER_WHERE = 1101;
constexpr int IDC_PAPER_SIZE = 1137;
constexpr int IDC_PORTRAIT = 1056;
constexpr int IDC_LANDSCAPE = 1057;
constexpr int IDC_WINDOW_LIST = 1120;

enum class DialogItemKind {
    Label,  // static text, left-aligned, wrapping at spaces
    Icon,   // the application icon (icon resource 128)
    Edit,   // bordered single-line field
    UpDown, // up-down control; its buddy is the item before it
    PushButton,
    DefPushButton, // the default button
    GroupBox,
    EtchedHorzLine,
    DropDownList, // drop-down list without typing; cy includes the list
    RadioButton,  // one of the dialog's choices, of which one is on
    ListBox,      // a list to choose one item from, with a vertical scroll bar
};

// Item flags.
constexpr UINT DIF_NOPREFIX = 0x1;    // label shows '&' as it is
constexpr UINT DIF_AUTOHSCROLL = 0x2; // field scrolls its text horizontally
constexpr UINT DIF_VSCROLL = 0x4;     // list has a vertical scroll bar

struct DialogItemTemplate {
    DialogItemKind kind;
    int nId;
    const char* pszText; // UTF-8; null for none
    short x, y, cx, cy;
    UINT nFlags;
};

struct DialogTemplate {
    UINT nId;
    const char* pszCaption; // null: the caller sets the caption
    short x, y, cx, cy;
    const char* pszFontName;
    int nPointSize;
    std::span<const DialogItemTemplate> items;
};

// The template with id, or null.
const DialogTemplate* FindDialogTemplate(UINT id);
