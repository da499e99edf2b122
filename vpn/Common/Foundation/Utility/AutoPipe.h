#pragma once

// A pipe that closes its open ends when it goes. Both ends are created
// close-on-exec, so that programs started by other threads do not inherit them.
class AutoPipe
{
public:
    enum PIPE_END
    {
        READ_END = 0,
        WRITE_END = 1,
    };

    // status: 0, or GLOBAL_ERROR_UNEXPECTED when the pipe cannot be created (both ends -1).
    explicit AutoPipe(long& status);
    ~AutoPipe();
    AutoPipe(const AutoPipe&) = delete;
    AutoPipe& operator=(const AutoPipe&) = delete;

    // Closes one end when it is open and marks it -1: 0, or GLOBAL_ERROR_UNEXPECTED
    // when close fails (the end is left as it was).
    [[nodiscard]] long Close(const PIPE_END& end);
    // The descriptor of one end, -1 when closed.
    int GetEnd(PIPE_END end) const { return m_ends[end]; }

private:
    int m_ends[2] = {-1, -1};
};
