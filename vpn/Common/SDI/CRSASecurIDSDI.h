#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

class CAbortToken;

// The token manager's front to a software-token library, which computes one-time
// codes from a token installed on the machine. The front holds the library's
// entry points, starts and stops the library around every use, fetches the
// current and next passcodes and tokencodes for a PIN, remembers the passcodes it
// handed out (process-wide) so that none is offered twice within a minute, can
// move the token's clock forward for fresh codes, and waits for fresh codes
// through the abort token it is handed, which ends the wait once aborted.
//
// No token library is installed with this client, so the front made by the
// public constructor is inert: it reports no token software, StartDLL fails with
// RSASECURIDSDI_ERROR_DLL_UNAVAILABLE and so does every code operation. A front
// bound to entry points (the protected constructor) does the real work.
//
// Runs on the thread of the request it works for; only the abort token is
// touched from other threads. The passcode record has no lock of its own.
class CRSASecurIDSDI
{
public:
    // Sizes of the records and outputs the library writes into.
    static constexpr std::size_t kCodeSize = 32;
    static constexpr std::size_t kPrnInfoSize = 240;
    static constexpr std::size_t kPrnOffset = 56;
    static constexpr std::size_t kNextPrnOffset = 76;
    static constexpr std::size_t kEnumBufferSize = 6200;
    static constexpr std::size_t kErrorTextSize = 24;
    static constexpr std::size_t kErrorDetailSize = 64;

    // The library's error record: code, then two texts each ended by a NUL.
    struct ErrorInfo
    {
        std::uint32_t code;
        char text[kErrorTextSize];
        char detail[kErrorDetailSize];
    };

    // The library's entry points; non-zero results mean success unless noted.
    struct EntryPoints
    {
        // 1 started; 2 cannot run, 3 dead, 4 error.
        int (*StartSoftID)() = nullptr;
        int (*StopSoftID)() = nullptr;
        int (*GetPRNInfo)(unsigned char* record) = nullptr;
        int (*AddPINtoPRN)(const char* prn, const char* pin, char* passcode) = nullptr;
        int (*OpenTokenService)(void** handle) = nullptr;
        int (*EnumToken)(void* handle, unsigned* count, unsigned* second, unsigned char* buffer,
                         unsigned* size) = nullptr;
        int (*GetPasscode)(void* handle, const char* pin, char* passcode, char* nextPasscode, char* tokencode,
                           char* nextTokencode) = nullptr;
        int (*GetTokenError)(void* handle, ErrorInfo* error) = nullptr;
        int (*CloseTokenService)(void* handle) = nullptr;
        int (*SetTokenTime)(void* handle, std::uint32_t seconds) = nullptr;
    };

    // The inert front; never fails (result 0).
    explicit CRSASecurIDSDI(long& result);
    // Zero-fills the codes and the PIN, sets the token clock back and stops the library.
    virtual ~CRSASecurIDSDI();
    CRSASecurIDSDI(const CRSASecurIDSDI&) = delete;
    CRSASecurIDSDI& operator=(const CRSASecurIDSDI&) = delete;

    // Fresh codes for the PIN whose passcode the record does not hold; unless
    // nextCodeWanted the token clock is first set back to the system time.
    // RSASECURIDSDI_ERROR_UNABLE_TO_GENERATE_NEW_CODES when none came within 130
    // seconds of token time or abort ended the wait (aborted before or during a
    // sleep of it).
    [[nodiscard]] long GenerateCodes(const std::string& pin, bool nextCodeWanted, const CAbortToken& abort);
    // The current passcode (or tokencode). Always 0.
    [[nodiscard]] long GetCode(bool passcode, std::string& out) const;
    // The next passcode (or tokencode), waiting (2 s steps, up to 70 s of token
    // time) until the token shows one that differs from the current one.
    // RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE when none came or abort
    // ended the wait (aborted before or during a sleep of it).
    [[nodiscard]] long GetNextCode(bool passcode, std::string& out, const CAbortToken& abort);
    bool IsTokenSoftwareAvailable() const { return m_bSoftwareAvailable; }

    [[nodiscard]] long StartDLL();
    void StopDLL();
    [[nodiscard]] long GetCodes();
    [[nodiscard]] long GetErrorInfo();

    // System time plus the token clock's offset, in seconds.
    std::time_t getTokenTime();
    [[nodiscard]] long setTokenTime(std::time_t seconds);
    [[nodiscard]] long advanceTokenTime(std::time_t seconds);
    [[nodiscard]] long resetTokenTime();

    void SecureZeroCodes();
    void SecureZeroPIN();

protected:
    // A front bound to a token library's entry points; useTokenService selects the
    // token-service interface, else the PRN interface. Token software counts as
    // available when every entry point of the chosen interface is present.
    CRSASecurIDSDI(long& result, const EntryPoints& library, bool useTokenService);
    // The system clock.
    virtual std::time_t systemTime();
    // A wait between fetches: ms, or less once abort is aborted; true when it
    // was, before the sleep or during it.
    virtual bool sleepMs(unsigned ms, const CAbortToken& abort);

private:
    void logLibraryError(const char* function, long code, char importance);
    void recordPasscode(const std::string& passcode, std::time_t when);
    static void purgeUsedPasscodes(std::time_t now);

    EntryPoints m_library;
    std::string m_passcode;
    std::string m_nextPasscode;
    std::string m_tokencode;
    std::string m_nextTokencode;
    std::string m_pin;
    void* m_hTokenService = nullptr;
    ErrorInfo m_errorInfo{};
    std::uint32_t m_tokenTimeOffset = 0;
    std::time_t m_codeTime = 0;
    bool m_bStarted = false;
    bool m_bUseTokenService = true;
    bool m_bSoftwareAvailable = false;

    // The passcodes handed out and their token time, shared by every front.
    static std::map<std::string, std::time_t> m_PasscodeMap;
};
