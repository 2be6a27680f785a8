#include "dialogunits.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <cstdint>

namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// value * numerator / denominator rounded half away from zero.
int MulDiv(int value, int numerator, int denominator)
{
    const std::int64_t product = std::int64_t(value) * numerator;
    const std::int64_t half = denominator / 2;
    return int(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

CDialogBaseUnits DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(QLatin1String(kAlphabet)), metrics.height()};
}

void MapDialogUnits(const CDialogBaseUnits& units, RECT& rect)
{
    // A horizontal unit is a quarter of the average letter, a 52nd of the
    // alphabet.
    rect.left = MulDiv(rect.left, units.nAlphabetWidth, 4 * 52);
    rect.right = MulDiv(rect.right, units.nAlphabetWidth, 4 * 52);
    rect.top = MulDiv(rect.top, units.nCharHeight, 8);
    rect.bottom = MulDiv(rect.bottom, units.nCharHeight, 8);
}

QFont DialogFont(int nPointSize)
{
    QFont font = QApplication::font();
    if (nPointSize > 0)
        font.setPointSize(nPointSize);
    return font;
}
