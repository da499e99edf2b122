#pragma once

// Something another thread can signal.
class ISignalable
{
public:
    // Signals the object; the result is the object's own (for an event, that of the write).
    [[nodiscard]] virtual long Signal() = 0;
    virtual ~ISignalable() = default;
};
