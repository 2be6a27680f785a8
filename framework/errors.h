// Turning what a command throws into the message the user sees.
#pragma once

#include "../platform/file.h"

#include <string>

// The text of a file error with the file's name in it: "Disk full while
// accessing <file>." for a full disk, "<system reason> while accessing
// <file>." for the others.
std::string FileErrorText(const CFileException& error);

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
