// Measures how much memory the process holds around the life of pictures,
// through its resident size (/proc/self/statm), in MiB above the resident
// size before the first picture:
//   large-open     a 6000 x 6000 24-bit picture (103 MiB) after six
//                  negations with four undo levels
//   large-idle     the same, after three idle seconds
//   large-closed   after the picture and its history are destroyed
//   small-open     fifty 640 x 600 24-bit pictures (1.15 MB each), written
//   small-closed   after they are destroyed
// Usage: imagora_memfigures [--threads N]
#include "image/dibimage.h"
#include "image/parallel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

double ResidentMiB()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2)
        return -1;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void Report(const char* name, double base)
{
    std::printf("%-13s %8.1f MiB\n", name, ResidentMiB() - base);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::atoi(argv[++i]);
    SetWorkerThreads(threads);
    const double base = ResidentMiB();
    if (base < 0) {
        std::fprintf(stderr, "no resident size in /proc/self/statm\n");
        return 1;
    }
    {
        auto large = std::make_unique<CDibImage>();
        if (!large->CreateBlank(6000, 6000, 24))
            return 1;
        for (int i = 0; i < 6; ++i)
            large->Negate();
        Report("large-open", base);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Report("large-idle", base);
        large.reset();
        Report("large-closed", base);
    }
    {
        std::vector<std::unique_ptr<CDibImage>> small;
        for (int i = 0; i < 50; ++i) {
            auto image = std::make_unique<CDibImage>();
            if (!image->CreateBlank(640, 600, 24))
                return 1;
            CGlobalLock lock(image->GetDibHandle());
            std::memset(GetDibBits(lock.Bytes()), 0x80, std::size_t(image->GetStride()) * 600);
            small.push_back(std::move(image));
        }
        Report("small-open", base);
        small.clear();
        Report("small-closed", base);
    }
    return 0;
}
