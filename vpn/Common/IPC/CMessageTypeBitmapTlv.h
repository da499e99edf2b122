#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// The registration: a client announces the message types it wants (bit n for type
// n) with its name, process id and operating mode; the depot answers with the
// granted bitmap, policy and count, or notifies of another application's registration.
class CMessageTypeBitmapTlv : public CIPCTLV
{
public:
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_BITMAP = 1,
        ATTR_APPLICATION_NAME = 2,
        ATTR_NOTIFICATION_FLAG = 3,
        ATTR_PID = 4,
        ATTR_APP_OPERATING_MODE = 5,
        ATTR_ACTIVE_CLIENT_POLICY = 6,
        ATTR_NUM_SAME_APP_REGISTRATION = 7,
        ATTR_TOKEN = 8
    };

    CMessageTypeBitmapTlv(long& status, const unsigned& bitmap);
    // TLV_ERROR_BAD_PARAMETER unless the frame is id 0, type 5.
    CMessageTypeBitmapTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long GetMessageTypeBitmap(unsigned& bitmap) const;
    [[nodiscard]] long SetApplicationName(const std::string& name);
    [[nodiscard]] long SetApplicationName(const char* name);
    [[nodiscard]] long GetApplicationName(std::string& name) const;
    [[nodiscard]] long SetNotificationFlag(bool notification);
    // False when absent (with TLV_ERROR_NO_ATTRIBUTE).
    [[nodiscard]] long GetNotificationFlag(bool& notification) const;
    [[nodiscard]] long SetPID(const int& pid);
    [[nodiscard]] long GetPID(int& pid) const;
    [[nodiscard]] long SetAppOperatingMode(unsigned mode);
    [[nodiscard]] long GetAppOperatingMode(unsigned& mode) const;
    [[nodiscard]] long SetActiveClientPolicy(unsigned policy);
    [[nodiscard]] long GetActiveClientPolicy(unsigned& policy) const;
    [[nodiscard]] long SetNumSameAppRegistration(unsigned count);
    [[nodiscard]] long GetNumSameAppRegistration(unsigned& count) const;
    [[nodiscard]] long SetToken(const std::string& token);
    [[nodiscard]] long SetToken(const char* token);
    [[nodiscard]] long GetToken(std::string& token) const;

private:
    [[nodiscard]] long setText(ATTRIBUTE attribute, const char* text, std::size_t length);
};
