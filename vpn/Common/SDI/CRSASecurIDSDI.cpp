/*
 * Gets token codes from a software-token library through a table of entry points, either by a
 * token service or by the SoftID calls. GenerateCodes stores the PIN and fetches code sets with
 * GetCodes, moving the token clock or pausing in between, until the passcode is one not yet used.
 * GetCode and GetNextCode hand out codes from the last set, so GenerateCodes has to come first.
 * Each fetch and each clock change opens the library with StartDLL and closes it with StopDLL. The
 * clock offset lasts across calls until resetTokenTime clears it.
 */
#include "Common/SDI/CRSASecurIDSDI.h"

#include <array>
#include <chrono>
#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "StatusCodes.h"

// Static, so a passcode handed out through one object is refused by every other in the process.
// The key is the passcode, the value the token time it is counted from.
std::map<std::string, std::time_t> CRSASecurIDSDI::m_PasscodeMap;

namespace
{
// A passcode is refused again for this long after it was handed out.
constexpr std::time_t kUsedPasscodeSeconds = 61;
// Fresh codes are looked for over this much token time.
constexpr std::time_t kFreshCodeWindowSeconds = 130;
// A token clock move for fresh codes.
constexpr std::time_t kClockStepSeconds = 60;
// The wait for a next code that differs from the current one.
constexpr std::time_t kNextCodeWindowSeconds = 70;
// The pause between fetches once the token clock cannot be moved; the window of 130 seconds then
// allows roughly 130 tries.
constexpr unsigned kFreshCodeSleepMs = 1000;
constexpr unsigned kNextCodeSleepMs = 2000;

void wipe(std::string& text)
{
    SecureString<std::string>::Reset(text);
}

template <std::size_t N> void wipe(std::array<char, N>& buffer)
{
    SecureWipe(buffer.data(), N);
}

// The text of a NUL-ended library output.
std::string textOf(const char* buffer, std::size_t size)
{
    // strnlen keeps the read inside the buffer even when the library wrote no NUL.
    return std::string(buffer, strnlen(buffer, size));
}

const char* startSoftIdName(int result)
{
    switch (result)
    {
    case 2:
        return "SOFTID_CANNOTRUN";
    case 3:
        return "SOFTID_DEAD";
    case 4:
        return "SOFTID_ERROR";
    default:
        return "Unknown";
    }
}
} // namespace

CRSASecurIDSDI::CRSASecurIDSDI(long& result)
{
    result = 0;
}

// Missing entry points are not reported through result, which is 0 either way. They show when
// StartDLL returns RSASECURIDSDI_ERROR_DLL_UNAVAILABLE.
CRSASecurIDSDI::CRSASecurIDSDI(long& result, const EntryPoints& library, bool useTokenService)
    : m_library(library), m_bUseTokenService(useTokenService)
{
    result = 0;
    if (useTokenService)
    {
        // Only the entry points of the chosen mode are checked; those of the other mode may be
        // null because they are not called.
        m_bSoftwareAvailable = library.OpenTokenService != nullptr && library.EnumToken != nullptr &&
                               library.GetPasscode != nullptr && library.GetTokenError != nullptr &&
                               library.CloseTokenService != nullptr && library.SetTokenTime != nullptr;
    }
    else
    {
        m_bSoftwareAvailable = library.StartSoftID != nullptr && library.StopSoftID != nullptr &&
                               library.GetPRNInfo != nullptr && library.AddPINtoPRN != nullptr;
    }
}

// Codes and PIN are wiped first, since neither is needed to put the clock back. Resetting the
// clock opens and closes the library by itself, and the last StopDLL does nothing unless a session
// is still open.
CRSASecurIDSDI::~CRSASecurIDSDI()
{
    SecureZeroCodes();
    SecureZeroPIN();
    if (const long status = resetTokenTime(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::resetTokenTime", status, nullptr, nullptr);
    }
    StopDLL();
}

std::time_t CRSASecurIDSDI::systemTime()
{
    return std::time(nullptr);
}

// Callers take true as the sign to stop waiting and give up.
bool CRSASecurIDSDI::sleepMs(unsigned ms, const CAbortToken& abort)
{
    return abort.sleepFor(std::chrono::milliseconds(ms));
}

void CRSASecurIDSDI::logLibraryError(const char* function, long code, char importance)
{
    // The details are fetched while the service handle is still held, before a caller closes it.
    // If there are none, m_errorInfo is zeroed and the log shows error 0 with an empty text.
    static_cast<void>(GetErrorInfo());
    VQC_LOG_RETURN_CODE(importance, function, code, nullptr, "Token error %u: %s",
                        static_cast<unsigned>(m_errorInfo.code), m_errorInfo.text);
}

long CRSASecurIDSDI::StartDLL()
{
    // Starts are not counted: a second start succeeds at once, but the first StopDLL ends the
    // session for both.
    if (m_bStarted)
    {
        return 0;
    }
    if (!m_bSoftwareAvailable)
    {
        return RSASECURIDSDI_ERROR_DLL_UNAVAILABLE;
    }
    if (!m_bUseTokenService)
    {
        const int started = m_library.StartSoftID();
        // StartSoftID reports success by 1 alone, so any other value, 0 included, is a failure.
        if (started != 1)
        {
            VQC_LOG_RETURN_CODE('E', "StartSoftID", RSASECURIDSDI_ERROR_STARTSOFTID, nullptr, "%s",
                                startSoftIdName(started));
            return RSASECURIDSDI_ERROR_STARTSOFTID;
        }
        m_bStarted = true;
        return 0;
    }
    if (m_library.OpenTokenService(&m_hTokenService) == 0)
    {
        logLibraryError("OpenTokenService", RSASECURIDSDI_ERROR_OPENTOKENSERVICE, 'E');
        return RSASECURIDSDI_ERROR_OPENTOKENSERVICE;
    }
    // Set before the tokens are listed, because StopDLL does nothing without it and the opened
    // service would stay open when the listing fails.
    m_bStarted = true;
    unsigned count = 0;
    unsigned second = 0;
    std::array<unsigned char, kEnumBufferSize> buffer{};
    unsigned size = kEnumBufferSize;
    long result = 0;
    // Only the count is used: an open service without a token cannot give codes, so it is treated
    // as a failed start.
    if (m_library.EnumToken(m_hTokenService, &count, &second, buffer.data(), &size) == 0)
    {
        logLibraryError("EnumToken", RSASECURIDSDI_ERROR_ENUMTOKEN, 'E');
        result = RSASECURIDSDI_ERROR_ENUMTOKEN;
    }
    else if (count == 0)
    {
        result = RSASECURIDSDI_ERROR_NO_TOKENS;
    }
    if (result != 0)
    {
        StopDLL();
    }
    return result;
}

void CRSASecurIDSDI::StopDLL()
{
    if (!m_bStarted)
    {
        return;
    }
    if (m_bUseTokenService)
    {
        if (m_library.CloseTokenService(m_hTokenService) == 0)
        {
            logLibraryError("CloseTokenService", RSASECURIDSDI_ERROR_CLOSETOKENSERVICE, 'E');
        }
        m_hTokenService = nullptr;
    }
    else if (m_library.StopSoftID() == 0)
    {
        VQC_LOG_RETURN_CODE('E', "StopSoftID", RSASECURIDSDI_ERROR_STOPSOFTID, nullptr, nullptr);
    }
    // Cleared even if closing failed, so the next StartDLL opens a new session and does not rely
    // on the old one.
    m_bStarted = false;
}

long CRSASecurIDSDI::GetErrorInfo()
{
    m_errorInfo = ErrorInfo{};
    if (!m_bUseTokenService)
    {
        return RSASECURIDSDI_ERROR_NOT_IMPLEMENTED;
    }
    if (m_library.GetTokenError == nullptr || m_library.GetTokenError(m_hTokenService, &m_errorInfo) == 0)
    {
        // Zeroed a second time, because a failed call may have written part of the structure.
        m_errorInfo = ErrorInfo{};
        VQC_LOG_RETURN_CODE('E', "GetTokenError", RSASECURIDSDI_ERROR_GETTOKENERROR, nullptr, nullptr);
        return RSASECURIDSDI_ERROR_GETTOKENERROR;
    }
    // The text is later logged with %s, so an end is forced here in case the library filled the
    // whole field.
    m_errorInfo.text[kErrorTextSize - 1] = '\0';
    m_errorInfo.detail[kErrorDetailSize - 1] = '\0';
    return 0;
}

long CRSASecurIDSDI::GetCodes()
{
    // The old set goes before the library is opened, so a failed start leaves four empty codes and
    // no outdated ones.
    SecureZeroCodes();
    if (const long status = StartDLL(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::StartDLL", status, nullptr, nullptr);
        return status;
    }
    long result = 0;
    if (m_bUseTokenService)
    {
        std::array<char, kCodeSize> passcode{};
        std::array<char, kCodeSize> nextPasscode{};
        std::array<char, kCodeSize> tokencode{};
        std::array<char, kCodeSize> nextTokencode{};
        if (m_library.GetPasscode(m_hTokenService, m_pin.c_str(), passcode.data(), nextPasscode.data(),
                                  tokencode.data(), nextTokencode.data()) != 0)
        {
            m_passcode = textOf(passcode.data(), kCodeSize);
            m_nextPasscode = textOf(nextPasscode.data(), kCodeSize);
            m_tokencode = textOf(tokencode.data(), kCodeSize);
            m_nextTokencode = textOf(nextTokencode.data(), kCodeSize);
        }
        else
        {
            logLibraryError("GetPasscode", RSASECURIDSDI_ERROR_GETPASSCODE, 'E');
            result = RSASECURIDSDI_ERROR_GETPASSCODE;
        }
        // Wiped on success and failure alike, since a failed call may also have written to the
        // buffers.
        wipe(passcode);
        wipe(nextPasscode);
        wipe(tokencode);
        wipe(nextTokencode);
    }
    else
    {
        std::array<unsigned char, kPrnInfoSize> record{};
        std::array<char, kCodeSize> output{};
        if (m_library.GetPRNInfo(record.data()) == 0)
        {
            VQC_LOG_RETURN_CODE('E', "GetPRNInfo", RSASECURIDSDI_ERROR_GETPRNINFO, nullptr, nullptr);
            result = RSASECURIDSDI_ERROR_GETPRNINFO;
        }
        else
        {
            // The record is read by byte offsets: the current code lies between kPrnOffset and
            // kNextPrnOffset, the next one from there to the end. Each read is limited to its own
            // field.
            const char* prn = reinterpret_cast<const char*>(record.data() + kPrnOffset);
            const char* nextPrn = reinterpret_cast<const char*>(record.data() + kNextPrnOffset);
            m_tokencode = textOf(prn, kNextPrnOffset - kPrnOffset);
            m_nextTokencode = textOf(nextPrn, kPrnInfoSize - kNextPrnOffset);
            // This mode delivers only token codes; each passcode is made by combining one with the
            // PIN.
            if (m_library.AddPINtoPRN(m_tokencode.c_str(), m_pin.c_str(), output.data()) != 0)
            {
                m_passcode = textOf(output.data(), kCodeSize);
                // The buffer is used again for the next passcode, so nothing of the first may
                // remain in it.
                wipe(output);
                if (m_library.AddPINtoPRN(m_nextTokencode.c_str(), m_pin.c_str(), output.data()) != 0)
                {
                    m_nextPasscode = textOf(output.data(), kCodeSize);
                }
                else
                {
                    result = RSASECURIDSDI_ERROR_ADDPINTOPRN;
                }
            }
            else
            {
                result = RSASECURIDSDI_ERROR_ADDPINTOPRN;
            }
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "AddPINtoPRN", result, nullptr, nullptr);
            }
        }
        SecureWipe(record.data(), kPrnInfoSize);
        wipe(output);
    }
    // The token's time, not the system's: at system time 1000 with an offset of 60 it is 1060.
    // GenerateCodes and GetNextCode measure their windows by it.
    m_codeTime = systemTime() + m_tokenTimeOffset;
    StopDLL();
    return result;
}

void CRSASecurIDSDI::purgeUsedPasscodes(std::time_t now)
{
    for (auto it = m_PasscodeMap.begin(); it != m_PasscodeMap.end();)
    {
        // A passcode recorded at 1000 is still refused at 1061 and is dropped from 1062 on.
        if (it->second + kUsedPasscodeSeconds < now)
        {
            // A key inside the map is const and could not be wiped. Extracting the node makes it
            // writable, and it++ moves on before the node leaves the map.
            auto node = m_PasscodeMap.extract(it++);
            wipe(node.key());
        }
        else
        {
            ++it;
        }
    }
}

void CRSASecurIDSDI::recordPasscode(const std::string& passcode, std::time_t when)
{
    m_PasscodeMap[passcode] = when;
}

long CRSASecurIDSDI::GenerateCodes(const std::string& pin, bool nextCodeWanted, const CAbortToken& abort)
{
    SecureZeroPIN();
    m_pin = pin;
    // Entries carry token time but are aged by system time, so one made with a moved clock stays
    // longer: recorded at system time 1000 with an offset of 120, it holds 1120 and goes after
    // 1181.
    purgeUsedPasscodes(systemTime());
    // Without a wish for the next code the clock returns to system time, so that moves from
    // earlier calls do not add up. Otherwise the offset stays, and the search continues from where
    // the token stands.
    if (!nextCodeWanted)
    {
        if (const long status = resetTokenTime(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::setTokenTime", status, nullptr, nullptr);
            return status;
        }
    }
    if (const long status = GetCodes(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::GetCodes", status, nullptr, nullptr);
        return status;
    }
    // Fixed at the first fetch. Ignoring the time that passes, clock moves lead to fetches at 0,
    // 60, 120 and 180 seconds: 120 is still below 130 and allows one more move, while 180 ends the
    // search.
    const std::time_t limit = m_codeTime + kFreshCodeWindowSeconds;
    bool moveClock = true;
    while (true)
    {
        if (m_PasscodeMap.find(m_passcode) == m_PasscodeMap.end())
        {
            // The passcode counts as used as soon as it is found, whether or not GetCode is called
            // afterwards.
            recordPasscode(m_passcode, m_codeTime);
            return 0;
        }
        if (m_codeTime >= limit)
        {
            return RSASECURIDSDI_ERROR_UNABLE_TO_GENERATE_NEW_CODES;
        }
        if (moveClock)
        {
            const long status = setTokenTime(systemTime() + m_tokenTimeOffset + kClockStepSeconds);
            if (status == 0)
            {
                // Raised only after the library took the new time, so the offset keeps matching
                // the token's clock.
                m_tokenTimeOffset += kClockStepSeconds;
            }
            else
            {
                if (status != RSASECURIDSDI_ERROR_NOT_IMPLEMENTED)
                {
                    VQC_LOG_RETURN_CODE('W', "CRSASecurIDSDI::setTokenTime", status, nullptr, nullptr);
                }
                // From here on real time has to bring the new code. The continue looks at the same
                // codes once more, and the next round then sleeps. In SoftID mode this is the
                // normal course, which is why it is not logged.
                moveClock = false;
                continue;
            }
        }
        else if (sleepMs(kFreshCodeSleepMs, abort))
        {
            // An abort returns the same error as an exhausted window.
            return RSASECURIDSDI_ERROR_UNABLE_TO_GENERATE_NEW_CODES;
        }
        if (const long status = GetCodes(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::GetCodes", status, nullptr, nullptr);
            return status;
        }
    }
}

long CRSASecurIDSDI::GetCode(bool passcode, std::string& out) const
{
    out = passcode ? m_passcode : m_tokencode;
    return 0;
}

long CRSASecurIDSDI::GetNextCode(bool passcode, std::string& out, const CAbortToken& abort)
{
    // References to the members, not copies: GetCodes in the loop below writes new values into
    // them, and the comparison must see those.
    const std::string& current = passcode ? m_passcode : m_tokencode;
    const std::string& next = passcode ? m_nextPasscode : m_nextTokencode;
    if (next != current)
    {
        // The passcode is recorded even when the token code was asked for. Its time lies 60
        // seconds ahead because it belongs to the following step, so it stays refused for longer.
        recordPasscode(m_nextPasscode, m_codeTime + kClockStepSeconds);
        out = next;
        return 0;
    }
    // A true copy, because the fetch overwrites next and the loop needs the old value to notice a
    // change.
    SecureString<std::string> remembered(next.c_str());
    const std::time_t start = m_codeTime;
    while (true)
    {
        if (next != static_cast<const std::string&>(remembered))
        {
            recordPasscode(m_nextPasscode, m_codeTime + kClockStepSeconds);
            out = next;
            return 0;
        }
        // Measured in token time: with a start at 1000 the loop gives up once a fetch is later
        // than 1070. An aborted sleep ends it with the same error.
        if (m_codeTime > start + kNextCodeWindowSeconds || sleepMs(kNextCodeSleepMs, abort))
        {
            return RSASECURIDSDI_ERROR_UNABLE_TO_ACQUIRE_NEXT_CODE;
        }
        if (const long status = GetCodes(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::GenerateCodes", status, nullptr, nullptr);
            return status;
        }
    }
}

std::time_t CRSASecurIDSDI::getTokenTime()
{
    return systemTime() + m_tokenTimeOffset;
}

// Takes an absolute time and leaves m_tokenTimeOffset alone; callers adjust it after success. They
// count on the library keeping the time after the session closes, because GetCodes opens a new
// one.
long CRSASecurIDSDI::setTokenTime(std::time_t seconds)
{
    if (!m_bUseTokenService)
    {
        return RSASECURIDSDI_ERROR_NOT_IMPLEMENTED;
    }
    if (const long status = StartDLL(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::StartDLL", status, nullptr, nullptr);
        return status;
    }
    long result = 0;
    if (m_library.SetTokenTime(m_hTokenService, static_cast<std::uint32_t>(seconds)) == 0)
    {
        logLibraryError("SetTokenTime", RSASECURIDSDI_ERROR_SETTOKENTIME, 'W');
        result = RSASECURIDSDI_ERROR_SETTOKENTIME;
    }
    StopDLL();
    return result;
}

long CRSASecurIDSDI::advanceTokenTime(std::time_t seconds)
{
    // At system time 1000 with an offset of 60, advancing by 60 sets the token to 1120 and the
    // offset to 120. After a failure the offset is unchanged.
    const long status = setTokenTime(systemTime() + seconds + m_tokenTimeOffset);
    if (status == 0)
    {
        m_tokenTimeOffset += static_cast<std::uint32_t>(seconds);
    }
    else if (status != RSASECURIDSDI_ERROR_NOT_IMPLEMENTED)
    {
        VQC_LOG_RETURN_CODE('W', "CRSASecurIDSDI::setTokenTime", status, nullptr, nullptr);
    }
    return status;
}

long CRSASecurIDSDI::resetTokenTime()
{
    // An offset of 0 means there is no move to undo, so the library is not opened, not even from
    // the destructor.
    if (m_tokenTimeOffset == 0)
    {
        return 0;
    }
    // Cleared before the library is asked, so the offset is 0 whatever the answer.
    m_tokenTimeOffset = 0;
    const long status = setTokenTime(systemTime());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI::setTokenTime", status, nullptr, nullptr);
    }
    return status;
}

void CRSASecurIDSDI::SecureZeroCodes()
{
    wipe(m_passcode);
    wipe(m_nextPasscode);
    wipe(m_tokencode);
    wipe(m_nextTokencode);
}

// The PIN outlives a single fetch because GetNextCode may fetch again; it goes with the next
// GenerateCodes or the destructor.
void CRSASecurIDSDI::SecureZeroPIN()
{
    wipe(m_pin);
}
