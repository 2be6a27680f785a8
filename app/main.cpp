// Placeholder main window until the document/view program lands.
#include "../platform/stringtable.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QString::fromStdString(LoadStringText(128)));
    window.resize(800, 600);
    window.show();
    return application.exec();
}
