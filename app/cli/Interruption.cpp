#include "Interruption.h"

#include "TemporaryFiles.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace tw::cli {
namespace {

std::atomic<int> received{0};

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void waitForInterruptions() {
    const sigset_t set = interruptions();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    {
        // Under the lock no temporary file can appear: with none there is nothing to undo.
        const auto held = temporaryFiles::lock();
        if (temporaryFiles::count() == 0) ::_exit(128 + signal);
        received.store(signal);
    }
    // The export stops at its next grid row or sooner, removes its files and returns;
    // should it still run after a second (a long sync, say), end it here. Files being put
    // in place hold the lock until all of them are: that is waited for.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    temporaryFiles::lock().release(); // held until the process ends
    const bool unfinished = temporaryFiles::count() > 0;
    temporaryFiles::removeAll();
    const std::string message = std::string("\ntilewright-cli: stopped by ") + signalName(signal) +
                                (!unfinished && temporaryFiles::replacedAny()
                                     ? " after the files were complete; they are in place\n"
                                     : "; no file was changed\n");
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(128 + signal);
}

} // namespace

void catchInterruptions() {
    const sigset_t set = interruptions();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(waitForInterruptions).detach();
}

int receivedInterruption() {
    return received.load();
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace tw::cli
