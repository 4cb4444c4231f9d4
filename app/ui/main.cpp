// Tilewright: turns a picture into a KKND 2 map file.
#include "CommandLine.h"
#include "DesktopResources.h"
#include "Form1.h"
#include "LoadedLibraries.h"
#include "PictureLoader.h"
#include "UserInterface.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QTimer>

#include <csignal>

int main(int argc, char* argv[]) {
    // Past a file-size limit a write fails with an error the export reports.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tilewright"));
    // Ties the window to its desktop entry, so a desktop shows the entry's name and icon.
    QApplication::setDesktopFileName(QStringLiteral("tilewright"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tilewright.png")));

    tw::toolkit::QtUserInterface dialogs;
    tw::ui::Services services;
    services.userInterface = &dialogs;
    services.resources = tw::desktopResources();
    // The two libraries are loaded from the program's own folder by file name.
    services.libraries =
        &tw::LoadedLibraries::inFolder(QCoreApplication::applicationDirPath().toStdString());
    services.loadPicture = tw::toolkit::loadPicture;
    services.endProgram = [] { QCoreApplication::exit(0); };
    services.processPendingEvents = [] { QCoreApplication::processEvents(); };

    tw::ui::Form1 window(services);
    if (!window.StartUp()) return 1;
    // A picture named on the command line opens once the window is up and showing. The
    // application has taken its own options out of argv; the rest stay the file system's
    // bytes, whatever their encoding.
    const std::vector<std::string> arguments(argv, argv + argc);
    QTimer::singleShot(0, &window,
                       [&window, arguments] { tw::ui::OpenCommandLinePicture(window, arguments); });
    return app.exec();
}
