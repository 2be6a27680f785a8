/*
 * Turns a caught error into the text or message box the user sees, adding the file error's own
 * reason when it has one.
 */
#include "errors.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "msgbox.h"

#include <cstring>
#include <exception>

std::string FailureWithReason(unsigned textId, const CFileException* reason)
{
    std::string text = LoadStringText(textId);
    if (reason && (reason->m_cause != CFileException::none || reason->m_lOsError != 0 || reason->m_nReasonId != 0))
        text += "\n" + FileErrorText(*reason);
    return text;
}

void ReportCurrentException()
{
    try {
        // Rethrows the exception in flight so that its type picks the handler.
        throw;
    } catch (const CFileException& error) {
        AppMessageBox(FileErrorText(error), MB_OK | MB_ICONSTOP);
    } catch (...) {
        AppMessageBox(IDP_COMMAND_FAILURE, MB_OK | MB_ICONEXCLAMATION);
    }
}
