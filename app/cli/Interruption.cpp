#include "Interruption.h"

#include "TemporaryFiles.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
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
    // should it still run after a second (a long sync, say), end it here.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    temporaryFiles::lock().release(); // held until the process ends
    temporaryFiles::removeAll();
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
