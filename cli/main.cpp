// imagora-cli: runs the image operations of Imagora on BMP files from the
// command line.
#include "arguments.h"
#include "commands.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CParseResult parsed = ParseCommandLine(args);
    if (!parsed.bOk) {
        std::cerr << "imagora-cli: " << parsed.strError << '\n' << UsageText();
        return EXIT_USAGE;
    }
    // Each command makes sure its output was written.
    return RunCommand(parsed.line, std::cout, std::cerr);
}
