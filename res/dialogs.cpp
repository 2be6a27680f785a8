// The dialog templates. Positions and sizes are dialog units of the font
// "MS Sans Serif" at 8 points; items are listed in tab order.
#include "dialogs.h"

#include <array>

namespace {

using K = DialogItemKind;

// Dialog units are fractions of the font's character size, so changing this font or the size below
// rescales all nine templates.
constexpr const char* kDialogFont = "MS Sans Serif";
constexpr int kDialogPointSize = 8;

// The long text is UTF-8 written as byte escapes. It is split into two literals after \xB5 because
// a hex escape takes in every hex digit that follows it: joined to "es", the e would count as a
// digit and the value would no longer fit a char.
constexpr DialogItemTemplate kAboutItems[] = {
    {K::Icon, IDC_STATIC, nullptr, 7, 7, 21, 20, 0},
    {K::Label, IDC_STATIC, "Lumetra 1.0", 40, 10, 136, 8, DIF_NOPREFIX},
    {K::EtchedHorzLine, IDC_STATIC, nullptr, 26, 40, 167, 1, 0},
    {K::Label, IDC_STATIC,
     "O Programa realiza diversas opera\xC3\xA7\xC3\xB5"
     "es de processamento de imagem. ",
     25, 76, 185, 31, 0},
    {K::DefPushButton, 1, "OK", 178, 7, 32, 14, 0},
};

// The kernel grid: seven columns and seven rows of cells, ids row by row.
constexpr short kFilterColumnX[7] = {7, 30, 53, 76, 99, 122, 145};
constexpr short kFilterRowY[7] = {24, 38, 52, 66, 79, 93, 107};

// Builds the items in a constant expression: the grid's label, the 49 cells, then the six items
// below the grid. The order of the writes is the tab order.
constexpr auto MakeUserFilterItems()
{
    // The size must match the number of items[n++] writes below. One write too many fails to
    // compile, as constant evaluation rejects an index past the end; one too few compiles and
    // leaves a zeroed item, which reads as a Label with id 0 and no text.
    std::array<DialogItemTemplate, 1 + 49 + 6> items{};
    std::size_t n = 0;
    items[n++] = {K::Label, IDC_STATIC, "Filter &matrix:", 8, 12, 58, 8, 0};
    // Id and place both follow from row and column: row 2, column 3 gets id 111 + 14 + 3 = 128 at
    // x 76, y 52. The last cell gets 111 + 48 = 159, which is IDC_FILTER_LAST.
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 7; ++column)
            items[n++] = {K::Edit,
                          IDC_FILTER_FIRST + 7 * row + column,
                          nullptr,
                          kFilterColumnX[column],
                          kFilterRowY[row],
                          21,
                          12,
                          DIF_AUTOHSCROLL};
    // The label stands directly before its field, since by the Windows convention a label's
    // mnemonic moves the focus to the next control that can take it.
    items[n++] = {K::Label, IDC_STATIC, "&Division factor:", 35, 124, 56, 8, 0};
    items[n++] = {K::Edit, IDC_FILTER_DIVISOR, nullptr, 47, 135, 21, 12, DIF_AUTOHSCROLL};
    items[n++] = {K::Label, IDC_STATIC, "&Bias:", 109, 124, 28, 8, 0};
    items[n++] = {K::Edit, IDC_FILTER_BIAS, nullptr, 105, 135, 21, 12, DIF_AUTOHSCROLL};
    items[n++] = {K::DefPushButton, 1, "OK", 61, 157, 50, 14, 0};
    items[n++] = {K::PushButton, 2, "Cancel", 115, 157, 50, 14, 0};
    return items;
}
// Needs static storage, because kTemplates keeps only a span of the array and not a copy.
constexpr auto kUserFilterItems = MakeUserFilterItems();

// The lists' height of 51 counts the dropped-down part, so the rectangles overlap on paper: the
// first runs from y 17 to 68, though the next label is at 34.
constexpr DialogItemTemplate kCombineItems[] = {
    {K::Label, IDC_STATIC, "&Red channel source:", 7, 7, 71, 8, 0},
    {K::DropDownList, IDC_COMBINE_RED, nullptr, 7, 17, 98, 51, DIF_VSCROLL},
    {K::Label, IDC_STATIC, "&Green channel source:", 7, 34, 73, 8, 0},
    {K::DropDownList, IDC_COMBINE_GREEN, nullptr, 7, 44, 98, 51, DIF_VSCROLL},
    {K::Label, IDC_STATIC, "&Blue channel source:", 7, 61, 75, 8, 0},
    {K::DropDownList, IDC_COMBINE_BLUE, nullptr, 7, 71, 98, 51, DIF_VSCROLL},
    {K::DefPushButton, 1, "OK", 113, 17, 50, 14, 0},
    {K::PushButton, 2, "Cancel", 113, 34, 50, 14, 0},
};

constexpr DialogItemTemplate kImageInfoItems[] = {
    {K::GroupBox, IDC_STATIC, "Image", 7, 7, 196, 45, 0},
    {K::Label, IDC_STATIC, "Width:", 11, 18, 23, 8, 0},
    {K::Label, IDC_INFO_WIDTH, nullptr, 39, 18, 29, 8, 0},
    {K::Label, IDC_STATIC, "Height:", 11, 29, 23, 8, 0},
    {K::Label, IDC_INFO_HEIGHT, nullptr, 38, 29, 27, 8, 0},
    {K::Label, IDC_STATIC, "Bits Per Pixel:", 11, 40, 45, 8, 0},
    {K::Label, IDC_INFO_BITS, nullptr, 61, 40, 25, 8, 0},
    {K::GroupBox, IDC_STATIC, "Source File", 7, 54, 196, 49, 0},
    {K::Label, IDC_STATIC, "File Name:", 11, 66, 34, 8, 0},
    {K::Label, IDC_INFO_FILENAME, nullptr, 13, 79, 182, 15, 0},
    {K::GroupBox, IDC_STATIC, "Format", 7, 105, 196, 45, 0},
    {K::Label, IDC_INFO_FORMAT, nullptr, 11, 116, 188, 31, 0},
    {K::DefPushButton, 1, "OK", 75, 154, 50, 14, 0},
};

// The up-down control must stay right after the field, because it takes the item before it as its
// buddy.
constexpr DialogItemTemplate kIntValueItems[] = {
    {K::Icon, IDC_STATIC, nullptr, 9, 7, 21, 20, 0},  {K::Label, IDC_VALUE_LABEL, nullptr, 48, 7, 71, 8, 0},
    {K::Edit, IDC_VALUE, nullptr, 48, 17, 32, 12, 0}, {K::UpDown, IDC_VALUE_SPIN, nullptr, 81, 19, 9, 13, 0},
    {K::DefPushButton, 1, "OK", 10, 43, 50, 14, 0},   {K::PushButton, 2, "Cancel", 64, 43, 50, 14, 0},
};

// Shares the field and label ids with kIntValueItems but has no up-down control, so IDC_VALUE_SPIN
// does not exist here.
constexpr DialogItemTemplate kFloatValueItems[] = {
    {K::Icon, IDC_STATIC, nullptr, 9, 7, 20, 20, 0},  {K::Label, IDC_VALUE_LABEL, nullptr, 48, 7, 71, 8, 0},
    {K::Edit, IDC_VALUE, nullptr, 48, 17, 32, 12, 0}, {K::DefPushButton, 1, "OK", 10, 43, 50, 14, 0},
    {K::PushButton, 2, "Cancel", 64, 43, 50, 14, 0},
};

// Three labelled fields, each with its up-down control, one below the other.
constexpr DialogItemTemplate kIntValuesItems[] = {
    {K::Icon, IDC_STATIC, nullptr, 9, 7, 21, 20, 0},
    {K::Label, IDC_VALUES_LABEL, nullptr, 40, 9, 76, 8, 0},
    {K::Edit, IDC_VALUES_FIELD, nullptr, 118, 7, 32, 12, 0},
    {K::UpDown, IDC_VALUES_SPIN, nullptr, 151, 7, 9, 12, 0},
    {K::Label, IDC_VALUES_LABEL + 1, nullptr, 40, 26, 76, 8, 0},
    {K::Edit, IDC_VALUES_FIELD + 1, nullptr, 118, 24, 32, 12, 0},
    {K::UpDown, IDC_VALUES_SPIN + 1, nullptr, 151, 24, 9, 12, 0},
    {K::Label, IDC_VALUES_LABEL + 2, nullptr, 40, 43, 76, 8, 0},
    {K::Edit, IDC_VALUES_FIELD + 2, nullptr, 118, 41, 32, 12, 0},
    {K::UpDown, IDC_VALUES_SPIN + 2, nullptr, 151, 41, 9, 12, 0},
    {K::DefPushButton, 1, "OK", 29, 63, 50, 14, 0},
    {K::PushButton, 2, "Cancel", 85, 63, 50, 14, 0},
};

// The printer set-up: the printer, the paper and the orientation.
constexpr DialogItemTemplate kPrintSetupItems[] = {
    {K::GroupBox, IDC_STATIC, "Printer", 8, 4, 272, 62, 0},
    {K::Label, IDC_STATIC, "&Name:", 16, 20, 34, 8, 0},
    {K::DropDownList, IDC_PRINTER_NAME, nullptr, 52, 18, 220, 80, DIF_VSCROLL},
    {K::Label, IDC_STATIC, "Type:", 16, 36, 34, 8, 0},
    {K::Label, IDC_PRINTER_TYPE, nullptr, 52, 36, 220, 8, DIF_NOPREFIX},
    {K::Label, IDC_STATIC, "Where:", 16, 48, 34, 8, 0},
    {K::Label, IDC_PRINTER_WHERE, nullptr, 52, 48, 220, 8, DIF_NOPREFIX},
    {K::GroupBox, IDC_STATIC, "Paper", 8, 70, 164, 46, 0},
    {K::Label, IDC_STATIC, "Si&ze:", 16, 86, 34, 8, 0},
    {K::DropDownList, IDC_PAPER_SIZE, nullptr, 52, 84, 112, 80, DIF_VSCROLL},
    {K::GroupBox, IDC_STATIC, "Orientation", 180, 70, 100, 46, 0},
    {K::RadioButton, IDC_PORTRAIT, "P&ortrait", 188, 83, 84, 12, 0},
    {K::RadioButton, IDC_LANDSCAPE, "L&andscape", 188, 99, 84, 12, 0},
    {K::DefPushButton, 1, "OK", 180, 122, 48, 14, 0},
    {K::PushButton, 2, "Cancel", 232, 122, 48, 14, 0},
};

// The choice of a window when the Window menu cannot list them all.
constexpr DialogItemTemplate kSelectWindowItems[] = {
    {K::ListBox, IDC_WINDOW_LIST, nullptr, 7, 7, 140, 100, DIF_VSCROLL},
    {K::DefPushButton, 1, "OK", 154, 7, 50, 14, 0},
    {K::PushButton, 2, "Cancel", 154, 24, 50, 14, 0},
};

// Each span takes its length from the item array, so a new item needs no count changed here. The
// template ids must stay distinct, since the lookup stops at the first match.
constexpr DialogTemplate kTemplates[] = {
    {IDD_ABOUTBOX, "About Lumetra", 0, 0, 217, 122, kDialogFont, kDialogPointSize, kAboutItems},
    {IDD_USERFILTER, "User Defined Filter", 0, 0, 174, 177, kDialogFont, kDialogPointSize, kUserFilterItems},
    {IDD_COMBINE, "Channel Combining", 0, 0, 170, 108, kDialogFont, kDialogPointSize, kCombineItems},
    {IDD_IMAGEINFO, "Image Information", 0, 0, 210, 174, kDialogFont, kDialogPointSize, kImageInfoItems},
    {IDD_INTVALUE, nullptr, 10, 20, 129, 66, kDialogFont, kDialogPointSize, kIntValueItems},
    {IDD_FLOATVALUE, nullptr, 10, 20, 129, 66, kDialogFont, kDialogPointSize, kFloatValueItems},
    {IDD_INTVALUES, nullptr, 10, 20, 168, 86, kDialogFont, kDialogPointSize, kIntValuesItems},
    {IDD_PRINTSETUP, "Print Setup", 0, 0, 288, 143, kDialogFont, kDialogPointSize, kPrintSetupItems},
    {IDD_SELECTWINDOW, "Select Window", 0, 0, 211, 114, kDialogFont, kDialogPointSize, kSelectWindowItems},
};

} // namespace

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// freed. An id without a row gives null.
const DialogTemplate* FindDialogTemplate(UINT id)
{
    // The loop variable has to be a reference: with a copy, the returned address would be that of
    // a local that is gone after the return.
    for (const DialogTemplate& tmpl : kTemplates)
        if (tmpl.nId == id)
            return &tmpl;
    return nullptr;
}
