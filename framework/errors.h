// Turning what a command throws into the message the user sees.
#pragma once

#include "../platform/file.h"

#include <string>

// FileErrorText (platform/file.h) gives the text of a file error.

// Call inside a catch block: shows the current exception as a message box
// (the stop icon and the file error's text for a CFileException, "Command
// failed." for anything else).
void ReportCurrentException();

// Runs action, reporting anything it throws; false when it threw.
template <typename Action>
bool RunReportingErrors(Action&& action)
{
    try {
        action();
        return true;
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}
