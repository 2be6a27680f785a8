// Imagora: starts the application object on the command line and runs it.
#include "pictavoapp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CPictavoApp app;
    app.SetCommandLine(QApplication::arguments().mid(1));
    if (!app.InitInstance()) {
        app.ExitInstance();
        // Printing from the command line and removing the settings end here
        // by design; only a failed start is an error.
        const CCommandLineInfo* command = app.GetShellCommand();
        const bool finished = command
                              && (command->m_nShellCommand == CCommandLineInfo::FilePrint
                                  || command->m_nShellCommand == CCommandLineInfo::FilePrintTo
                                  || command->m_nShellCommand == CCommandLineInfo::AppUnregister);
        return finished ? 0 : 1;
    }
    return app.Run();
}
