#pragma once

// A software-token library of our own for the tests, bound to the token front
// through its entry points: a token whose tokencode is "T" and the token minute,
// and whose passcode is the PIN followed by the tokencode. Time is the test's:
// the front's system time is kStandIn.now, and its waits move that time on at
// once, then ask the abort token as a sleep does (through its sleeping point, where
// a test may hold the waiting thread).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/SDI/CRSASecurIDSDI.h"

struct TokenLibraryStandIn
{
    std::time_t now = 1800000000;
    long long clockOffset = 0; // token time minus system time, set through SetTokenTime
    unsigned tokens = 1;
    bool clockMovable = true;
    bool frozen = false; // the token shows one code, as current and next, whatever the time
    int clockMoves = 0;
};

inline TokenLibraryStandIn kStandIn;

namespace token_standin
{
inline void copy(char* out, const std::string& text)
{
    text.copy(out, CRSASecurIDSDI::kCodeSize - 1);
}

inline int open(void** handle)
{
    *handle = &kStandIn;
    return 1;
}
inline int enumerate(void*, unsigned* count, unsigned*, unsigned char*, unsigned*)
{
    *count = kStandIn.tokens;
    return 1;
}
inline int passcode(void*, const char* pin, char* code, char* nextCode, char* tokencode, char* nextTokencode)
{
    const long long minute = kStandIn.frozen ? 0 : (kStandIn.now + kStandIn.clockOffset) / 60;
    const std::string current = "T" + std::to_string(minute);
    const std::string next = kStandIn.frozen ? current : "T" + std::to_string(minute + 1);
    copy(tokencode, current);
    copy(nextTokencode, next);
    copy(code, pin + current);
    copy(nextCode, pin + next);
    return 1;
}
inline int error(void*, CRSASecurIDSDI::ErrorInfo* info)
{
    info->code = 7;
    std::string("stand-in").copy(info->text, sizeof(info->text) - 1);
    return 1;
}
inline int close(void*)
{
    return 1;
}
inline int setTime(void*, std::uint32_t seconds)
{
    if (!kStandIn.clockMovable)
    {
        return 0;
    }
    ++kStandIn.clockMoves;
    kStandIn.clockOffset = static_cast<long long>(seconds) - kStandIn.now;
    return 1;
}
} // namespace token_standin

// The token front bound to the stand-in library, on the test's time.
class StandInTokenFront : public CRSASecurIDSDI
{
public:
    explicit StandInTokenFront(long& result) : CRSASecurIDSDI(result, entryPoints(), true) {}

protected:
    std::time_t systemTime() override { return kStandIn.now; }
    bool sleepMs(unsigned ms, const CAbortToken& abort) override
    {
        kStandIn.now += ms / 1000;
        return abort.sleepFor(std::chrono::milliseconds(0));
    }

private:
    static EntryPoints entryPoints()
    {
        EntryPoints library;
        library.OpenTokenService = token_standin::open;
        library.EnumToken = token_standin::enumerate;
        library.GetPasscode = token_standin::passcode;
        library.GetTokenError = token_standin::error;
        library.CloseTokenService = token_standin::close;
        library.SetTokenTime = token_standin::setTime;
        return library;
    }
};
