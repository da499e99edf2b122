/*
 * Builds and reads the registration message as numbered attributes on top of CIPCTLV. A sender
 * constructs it from a bitmap and adds the remaining fields through the setters; a receiver
 * constructs it from a frame, whose id and type are checked, and then calls the getters. Both
 * constructors report failure through status, so it has to be checked before the object is used.
 * Names and tokens share one path that appends a terminating NUL, while numbers go through the
 * base class's number helpers.
 */
#include "Common/IPC/CMessageTypeBitmapTlv.h"

#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
// Leaves room for the NUL in a 16-bit attribute length: 65534 + 1 = 65535 still fits, while 65535
// + 1 would wrap to 0.
constexpr std::size_t kMaxTextLength = 0xFFFE;

// Callers here count TLV_ERROR_NO_MORE_DATA from the base class as success; other codes, such as
// TLV_ERROR_NO_ATTRIBUTE for an absent flag, pass through unchanged.
long Found(long rc)
{
    return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc;
}
} // namespace

CMessageTypeBitmapTlv::CMessageTypeBitmapTlv(long& status, const unsigned& bitmap)
    : CIPCTLV(status, IPC_MSG_MESSAGE_TYPE_BITMAP, IPC_MSG_TYPE_REGISTRATION, nullptr)
{
    // A failure of the base constructor stays in status, and no bitmap is added.
    if (status != 0)
    {
        return;
    }
    status = addNumberValue(ATTR_BITMAP, bitmap);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::AddAttribute", static_cast<unsigned>(status), nullptr, nullptr);
    }
}

CMessageTypeBitmapTlv::CMessageTypeBitmapTlv(long& status, const CIpcMessage& message)
    : CIPCTLV(status, message, nullptr)
{
    // Id and type are compared only once the base has accepted the frame, so its own error code is
    // not overwritten.
    if (status == 0 && (getMessageId() != IPC_MSG_MESSAGE_TYPE_BITMAP || getMessageType() != IPC_MSG_TYPE_REGISTRATION))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CMessageTypeBitmapTlv::GetMessageTypeBitmap(unsigned& bitmap) const
{
    return getNumberValue(ATTR_BITMAP, bitmap);
}

// The caller must supply a NUL at text[length], because the terminator is stored with the value:
// "abc" takes 4 bytes and an empty string 1. Both c_str() and a strlen-measured pointer meet this.
long CMessageTypeBitmapTlv::setText(ATTRIBUTE attribute, const char* text, std::size_t length)
{
    if (length > kMaxTextLength)
    {
        return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    return Found(
        AddAttribute(attribute, static_cast<std::uint16_t>(length + 1), reinterpret_cast<const unsigned char*>(text)));
}

long CMessageTypeBitmapTlv::SetApplicationName(const std::string& name)
{
    return setText(ATTR_APPLICATION_NAME, name.c_str(), name.size());
}

long CMessageTypeBitmapTlv::SetApplicationName(const char* name)
{
    // Checked here because strlen needs a valid string.
    if (name == nullptr)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    return setText(ATTR_APPLICATION_NAME, name, std::strlen(name));
}

long CMessageTypeBitmapTlv::GetApplicationName(std::string& name) const
{
    return Found(getStringValue(ATTR_APPLICATION_NAME, name));
}

long CMessageTypeBitmapTlv::SetNotificationFlag(bool notification)
{
    // Stored as the 16-bit value 1 or 0; the getter reads any non-zero value as true.
    return Found(AddAttribute(ATTR_NOTIFICATION_FLAG, static_cast<std::uint16_t>(notification ? 1 : 0)));
}

long CMessageTypeBitmapTlv::GetNotificationFlag(bool& notification) const
{
    // Cleared first, so a failed lookup does not leave the caller's old value in place.
    notification = false;
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(ATTR_NOTIFICATION_FLAG, value));
    if (rc == 0)
    {
        notification = value != 0;
    }
    return rc;
}

long CMessageTypeBitmapTlv::SetPID(const int& pid)
{
    return Found(addNumberValue(ATTR_PID, pid));
}

long CMessageTypeBitmapTlv::GetPID(int& pid) const
{
    return getNumberValue(ATTR_PID, pid);
}

long CMessageTypeBitmapTlv::SetAppOperatingMode(unsigned mode)
{
    return Found(addNumberValue(ATTR_APP_OPERATING_MODE, mode));
}

long CMessageTypeBitmapTlv::GetAppOperatingMode(unsigned& mode) const
{
    return getNumberValue(ATTR_APP_OPERATING_MODE, mode);
}

long CMessageTypeBitmapTlv::SetActiveClientPolicy(unsigned policy)
{
    return Found(addNumberValue(ATTR_ACTIVE_CLIENT_POLICY, policy));
}

long CMessageTypeBitmapTlv::GetActiveClientPolicy(unsigned& policy) const
{
    return getNumberValue(ATTR_ACTIVE_CLIENT_POLICY, policy);
}

long CMessageTypeBitmapTlv::SetNumSameAppRegistration(unsigned count)
{
    return Found(addNumberValue(ATTR_NUM_SAME_APP_REGISTRATION, count));
}

long CMessageTypeBitmapTlv::GetNumSameAppRegistration(unsigned& count) const
{
    return getNumberValue(ATTR_NUM_SAME_APP_REGISTRATION, count);
}

long CMessageTypeBitmapTlv::SetToken(const std::string& token)
{
    return setText(ATTR_TOKEN, token.c_str(), token.size());
}

long CMessageTypeBitmapTlv::SetToken(const char* token)
{
    if (token == nullptr)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    return setText(ATTR_TOKEN, token, std::strlen(token));
}

long CMessageTypeBitmapTlv::GetToken(std::string& token) const
{
    return Found(getStringValue(ATTR_TOKEN, token));
}
