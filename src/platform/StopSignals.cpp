/*
 * Records the first stop signal for the program to poll through stopSignal, and lets a second one
 * end the process. Objects may nest: the first installs the handlers and the last one destroyed
 * puts back the saved ones.
 */
#include "platform/StopSignals.h"

#include <array>
#include <atomic>
#include <csignal>

#include <signal.h>

namespace {

constexpr std::array<int, 3> kStops = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_requested{0};
std::atomic<int> g_depth{0};

struct Saved {
    std::array<struct sigaction, kStops.size()> stops{};
    struct sigaction fileSize {};
};
Saved g_saved;

extern "C" void onStop(int signal)
{
    int none = 0;
    if (g_requested.compare_exchange_strong(none, signal))
        return;
    // Asked twice: end as the signal would have.
    struct sigaction fallback {};
    // The signal is blocked while its handler runs, so the raised one takes effect once onStop
    // returns.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

} // namespace

StopSignals::StopSignals()
{
    if (g_depth.fetch_add(1) != 0)
        return;
    // Cleared before the handlers go in, so a signal arriving during installation is not lost.
    g_requested.store(0);
    struct sigaction action {};
    action.sa_handler = &onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStops.size(); ++i)
        ::sigaction(kStops[i], &action, &g_saved.stops[i]);
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of killing
    // the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &g_saved.fileSize);
}

StopSignals::~StopSignals()
{
    if (g_depth.fetch_sub(1) != 1)
        return;
    for (std::size_t i = 0; i < kStops.size(); ++i)
        ::sigaction(kStops[i], &g_saved.stops[i], nullptr);
    ::sigaction(SIGXFSZ, &g_saved.fileSize, nullptr);
}

int StopSignals::stopSignal()
{
    return g_requested.load();
}

const char* StopSignals::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}
