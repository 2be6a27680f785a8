// libFuzzer target: arbitrary bytes through loading, drawing, conversion,
// filtering and saving (see fuzzpipeline.h). A broken rule aborts with its
// description, so libFuzzer keeps the input like any crash.
#include "fuzzpipeline.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string finding = fuzzpipeline::RunPipeline(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "broken rule: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
