#pragma once

// A piece of work that must end cleanly even when the program is asked to stop: while a
// StopSignals lives, SIGTERM, SIGINT and SIGHUP only record the request (the work looks at
// stopSignal() at its safe points and ends through its own error path, giving back what it
// holds), and SIGXFSZ is ignored, so that a write past the file-size limit fails with EFBIG
// where it is checked instead of ending the program. A second request of the same kind ends the
// program as the signal would have.

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked the work to stop, or 0.
    static int stopSignal();
    // "SIGTERM", "SIGINT", ...
    static const char* signalName(int signal);
};
