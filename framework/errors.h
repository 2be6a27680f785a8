// Turning what a command throws into the message the user sees.
#pragma once

#include "../platform/file.h"

#include <string>

// FileErrorText (platform/file.h) gives the text of a file error.

// The text of a load or save that failed: the text of string textId, then,
// when reason holds a reason (the system's, or one of the program's own),
// the file error's text on a line of its own ("Failed to save
// document.\nPermission denied while accessing /pics/a.bmp."). A null
// reason, or one without cause, system error or reason text, adds nothing.
std::string FailureWithReason(unsigned textId, const CFileException* reason);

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
