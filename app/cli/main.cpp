// tilewright-cli: the KM export from the command line, for batches, scripts and machines
// without a display. The libraries are loaded from the program's own folder.
#include "CliRun.h"
#include "Interruption.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves these signals to one.
    tw::cli::catchInterruptions();
    // Past a file-size limit a write fails with an error the export reports, instead of
    // the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // Picture formats beyond the built-in ones are plugins found through the application.
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tw::cli::CliEnvironment env{QCoreApplication::applicationDirPath().toStdString(),
                                      std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                      tw::cli::receivedInterruption};
    return tw::cli::runCli(args, env);
}
