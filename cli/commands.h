// The commands of imagora-cli, run on parsed arguments.
#pragma once

#include "arguments.h"

#include <ostream>

// Exit statuses that scripts rely on.
constexpr int EXIT_OK = 0;
constexpr int EXIT_STEP_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_LOAD_FAILED = 3;
constexpr int EXIT_SAVE_FAILED = 4;

// Runs the command of line, printing results to out and failure texts to
// err; gives the exit status.
int RunCommand(const CCommandLine& line, std::ostream& out, std::ostream& err);
