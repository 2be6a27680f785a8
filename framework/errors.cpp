/*
 * Rethrows the exception being handled to sort it by type; called with none active, the bare throw
 * ends the program.
 */
#include "errors.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "msgbox.h"

#include <cstring>
#include <exception>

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
