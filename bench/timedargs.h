// The values both timing tools (imagora_bench and imagora_optimes) run each
// row of the operation table with: the middle of its range, or of the upper
// half of a range centred on 0 (where the middle would change nothing); for
// the kernel a 7x7 box with a heavier cross divided by the sum of its
// weights; for a paste the picture itself.
#pragma once

#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/operations.h"

struct CTimedArgs {
    COperationArgs args;
    CKernel7x7 kernel;
    CDibImage picture;
};

// The value timed within [low, high].
inline double TimedValue(double low, double high)
{
    return low == -high ? high / 2 : (low + high) / 2;
}

inline void FillTimedArgs(const COperation& operation, const CDibImage& source, CTimedArgs& timed)
{
    const COperationParameter& parameter = operation.parameter;
    timed.args.nValue = int(TimedValue(parameter.fMin, parameter.fMax));
    timed.args.fValue = float(TimedValue(parameter.fMin, parameter.fMax));
    for (int i = 0; i < parameter.nValues; ++i)
        timed.args.values[std::size_t(i)] = int(TimedValue(parameter.values[i].nMin, parameter.values[i].nMax));
    if (parameter.kind == EParameter::Kernel) {
        int cells[49];
        for (int i = 0; i < 49; ++i)
            cells[i] = i % 7 == 3 || i / 7 == 3 ? 2 : 1;
        timed.kernel = CKernel7x7::FromGrid(cells, 61, 0);
        timed.args.pFilter = &timed.kernel;
    }
    if (parameter.kind == EParameter::Picture) {
        timed.picture.Assign(source);
        timed.args.pPicture = &timed.picture;
    }
}
