#pragma once

using SignalHandlerFunc = void (*)(int);

// Installs a plain handler for the signal (empty mask, no flags) and stores the
// previous one in previous when given. False, after logging, on failure.
bool install_sighdlr(int signalNumber, SignalHandlerFunc handler, SignalHandlerFunc* previous = nullptr);
