#include "errors.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "msgbox.h"

#include <cstring>
#include <exception>

std::string FileErrorText(const CFileException& error)
{
    if (error.m_cause == CFileException::diskFull)
        return FormatString(LoadStringText(IDS_FILE_DISK_FULL), error.m_strFileName);
    if (error.m_lOsError != 0)
        return FormatString(LoadStringText(IDS_FILE_ERROR_REASON), error.m_strFileName,
                            std::strerror(error.m_lOsError));
    return FormatString(LoadStringText(IDS_FILE_ERROR_GENERIC), error.m_strFileName);
}

void ReportCurrentException()
{
    try {
        throw;
    } catch (const CFileException& error) {
        AppMessageBox(FileErrorText(error), MB_OK | MB_ICONSTOP);
    } catch (...) {
        AppMessageBox(IDP_COMMAND_FAILURE, MB_OK | MB_ICONEXCLAMATION);
    }
}
