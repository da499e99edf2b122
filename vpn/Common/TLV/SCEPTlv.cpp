/*
 * Writes and reads the fields of a certificate enrollment message, each as one attribute of the
 * list in the base class. The kinds go as 16-bit basic attributes, the status and the expiry as
 * 64-bit numbers, and the rest as an int, texts or byte vectors. The constructors let the base
 * class build or parse first and check the id only if that worked. Callers test the returned
 * status before they use an output.
 */
#include "Common/TLV/SCEPTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

SCEPTlv::SCEPTlv(long& status, IPC_MESSAGE_ID id) : CIPCTLV(status, id, IPC_MSG_TYPE_REQUEST, nullptr)
{
    // The id is checked only after a successful base construction, so an earlier error reaches the
    // caller unchanged.
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

SCEPTlv::SCEPTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB)
    : CIPCTLV(status, id, IPC_MSG_TYPE_REQUEST, responseCB, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

SCEPTlv::SCEPTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info)
    : CIPCTLV(status, id, IPC_MSG_TYPE_REQUEST, info, nullptr)
{
    if (status == 0)
    {
        status = validateMessageId(id);
    }
}

SCEPTlv::SCEPTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected) : CIPCTLV(status, message, nullptr)
{
    // The frame's id must equal both the fixed id and the expected one, so a wrong expectation
    // fails for every frame: with 31 expected, a frame of id 27 differs from the expected id and a
    // frame of id 31 differs from IPC_MSG_SCEP.
    if (status == 0 &&
        (getMessageId() != IPC_MSG_SCEP || getMessageType() != IPC_MSG_TYPE_REQUEST || getMessageId() != expected))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long SCEPTlv::validateMessageId(IPC_MESSAGE_ID id)
{
    return id == IPC_MSG_SCEP ? 0 : TLV_ERROR_BAD_PARAMETER;
}

// Shared by the three enum getters. They pass a local number and convert it after a status of 0,
// so a failed read leaves the caller's enum as it was.
long SCEPTlv::getBasic(std::uint16_t type, std::uint16_t& value) const
{
    const long rc = Found(GetInfoByType(type, value));
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::GetInfoByType", static_cast<unsigned>(rc), nullptr, "attribute %u", type);
    }
    return rc;
}

long SCEPTlv::getBytes(std::uint16_t type, std::vector<unsigned char>& value) const
{
    // Reading into a local vector keeps the caller's bytes whole when the read fails halfway.
    std::vector<unsigned char> read;
    const long rc = Found(getVectorValue(type, read));
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::getVectorValue", static_cast<unsigned>(rc), nullptr, "attribute %u", type);
    }
    else
    {
        // After the swap, read holds the caller's former bytes. The wipe below therefore clears
        // the replaced value on success and whatever was read so far on failure.
        value.swap(read);
    }
    IpcValue::Wipe(read);
    return rc;
}

long SCEPTlv::SetMessageType(SCEP_TLV_TYPE type)
{
    return Found(AddAttribute(ATTR_MESSAGE_TYPE, static_cast<std::uint16_t>(type)));
}

long SCEPTlv::GetMessageType(SCEP_TLV_TYPE& type) const
{
    std::uint16_t value = 0;
    const long rc = getBasic(ATTR_MESSAGE_TYPE, value);
    if (rc == 0)
    {
        // The cast does not check the number. A stored 4, which has no name in SCEP_TLV_TYPE,
        // comes back as 4 with status 0, so a switch on the result needs a default case.
        type = static_cast<SCEP_TLV_TYPE>(value);
    }
    return rc;
}

long SCEPTlv::SetInfoRequestType(SCEP_INFO_REQUEST_TYPE type)
{
    return Found(AddAttribute(ATTR_INFO_REQUEST_TYPE, static_cast<std::uint16_t>(type)));
}

long SCEPTlv::GetInfoRequestType(SCEP_INFO_REQUEST_TYPE& type) const
{
    std::uint16_t value = 0;
    const long rc = getBasic(ATTR_INFO_REQUEST_TYPE, value);
    if (rc == 0)
    {
        type = static_cast<SCEP_INFO_REQUEST_TYPE>(value);
    }
    return rc;
}

long SCEPTlv::SetNotificationID(SCEP_NOTIFICATION_TYPE id)
{
    return Found(AddAttribute(ATTR_NOTIFICATION_ID, static_cast<std::uint16_t>(id)));
}

long SCEPTlv::GetNotificationID(SCEP_NOTIFICATION_TYPE& id) const
{
    std::uint16_t value = 0;
    const long rc = getBasic(ATTR_NOTIFICATION_ID, value);
    if (rc == 0)
    {
        id = static_cast<SCEP_NOTIFICATION_TYPE>(value);
    }
    return rc;
}

long SCEPTlv::SetMessageStatus(long status)
{
    // long has 32 bits on Windows and 64 on 64-bit Linux and macOS. The fixed type gives the
    // attribute one width on each of them, and the getter must read the same type.
    const std::int64_t value = status;
    return Found(addNumberValue(ATTR_MESSAGE_STATUS, value));
}

long SCEPTlv::GetMessageStatus(long& status) const
{
    std::int64_t value = 0;
    const long rc = getNumberValue(ATTR_MESSAGE_STATUS, value);
    if (rc == 0)
    {
        status = value;
    }
    return rc;
}

long SCEPTlv::SetCertExpiry(long days)
{
    const std::int64_t value = days;
    return Found(addNumberValue(ATTR_CERT_EXPIRY, value));
}

long SCEPTlv::GetCertExpiry(long& days) const
{
    std::int64_t value = 0;
    const long rc = getNumberValue(ATTR_CERT_EXPIRY, value);
    if (rc == 0)
    {
        days = value;
    }
    return rc;
}

long SCEPTlv::SetCertAccessControl(int accessControl)
{
    // Sent with int's own width, not widened as the long fields are, so the type here and in the
    // getter must change together.
    return Found(addNumberValue(ATTR_CERT_ACCESS_CONTROL, accessControl));
}

long SCEPTlv::GetCertAccessControl(int& accessControl) const
{
    return getNumberValue(ATTR_CERT_ACCESS_CONTROL, accessControl);
}

long SCEPTlv::SetProfileName(const std::string& name)
{
    return Found(addStringValue(ATTR_PROFILE_NAME, name));
}

long SCEPTlv::GetProfileName(std::string& name) const
{
    return Found(getStringValue(ATTR_PROFILE_NAME, name));
}

long SCEPTlv::SetSGHost(const std::string& host)
{
    return Found(addStringValue(ATTR_SG_HOST, host));
}

long SCEPTlv::GetSGHost(std::string& host) const
{
    return Found(getStringValue(ATTR_SG_HOST, host));
}

long SCEPTlv::SetCAPass(const std::string& password)
{
    return Found(addStringValue(ATTR_CA_PASS, password));
}

long SCEPTlv::GetCAPass(std::string& password) const
{
    return Found(getStringValue(ATTR_CA_PASS, password));
}

long SCEPTlv::SetP12Cookie(const std::string& cookie)
{
    return Found(addStringValue(ATTR_P12_COOKIE, cookie));
}

long SCEPTlv::GetP12Cookie(std::string& cookie) const
{
    return Found(getStringValue(ATTR_P12_COOKIE, cookie));
}

long SCEPTlv::SetCertThumbprint(const std::string& thumbprint)
{
    return Found(addStringValue(ATTR_CERT_THUMBPRINT, thumbprint));
}

long SCEPTlv::GetCertThumbprint(std::string& thumbprint) const
{
    return Found(getStringValue(ATTR_CERT_THUMBPRINT, thumbprint));
}

long SCEPTlv::SetDistName(const std::vector<unsigned char>& name)
{
    return Found(addVectorValue(ATTR_DIST_NAME, name));
}

long SCEPTlv::GetDistName(std::vector<unsigned char>& name) const
{
    return getBytes(ATTR_DIST_NAME, name);
}

long SCEPTlv::SetP12Data(const std::vector<unsigned char>& data)
{
    return Found(addVectorValue(ATTR_P12_DATA, data));
}

long SCEPTlv::GetP12Data(std::vector<unsigned char>& data) const
{
    // Through getBytes, so bytes that data held before are wiped when new ones replace them.
    return getBytes(ATTR_P12_DATA, data);
}
