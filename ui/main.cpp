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
        // Printing from the command line and removing the settings end
        // here by design, with status 0 when they were done.
        return app.GetEndedRunExitCode();
    }
    return app.Run();
}
