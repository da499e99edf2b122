#pragma once

#include <string>
#include <vector>

#include "Common/IPC/CIPCTLV.h"

// SCEP (id 27, type 12): the agent's requests and notices about one certificate
// enrollment and the API's answers. Basic attribute 1 tells the kind. Nothing is
// enciphered: the challenge password and the issued PKCS#12 travel as the agent
// expects them; nothing here logs a value and temporary copies are wiped.
class SCEPTlv : public CIPCTLV
{
public:
    enum SCEP_TLV_TYPE : std::uint16_t
    {
        SCEP_TLV_STATUS_NOTIFICATION = 1,
        SCEP_TLV_INFO_REQUEST = 2,
        SCEP_TLV_CERT_IMPORT = 3,
        SCEP_TLV_CERT_DELETE = 5
    };

    enum SCEP_INFO_REQUEST_TYPE : std::uint16_t
    {
        SCEP_INFO_ENROLLMENT_DATA = 1,
        SCEP_INFO_CERT_EXPIRY = 2
    };

    enum SCEP_NOTIFICATION_TYPE : std::uint16_t
    {
        SCEP_NOTIFY_STARTING = 1,
        SCEP_NOTIFY_FORWARDED_TO_CA = 2,
        SCEP_NOTIFY_MANUAL_APPROVAL_REQUIRED = 3,
        SCEP_NOTIFY_ENDED = 4,
        SCEP_NOTIFY_FAILED = 5,
        SCEP_NOTIFY_DISCONNECT_TUNNEL = 6
    };

    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_MESSAGE_TYPE = 1,
        ATTR_MESSAGE_STATUS = 2,
        ATTR_INFO_REQUEST_TYPE = 3,
        ATTR_PROFILE_NAME = 4,
        ATTR_SG_HOST = 5,
        ATTR_NOTIFICATION_ID = 6,
        ATTR_DIST_NAME = 7,
        ATTR_CA_PASS = 8,
        ATTR_P12_DATA = 9,
        ATTR_P12_COOKIE = 10,
        ATTR_CERT_THUMBPRINT = 11,
        ATTR_CERT_EXPIRY = 12,
        ATTR_CERT_ACCESS_CONTROL = 13
    };

    // Each gives TLV_ERROR_BAD_PARAMETER for an id other than 27.
    SCEPTlv(long& status, IPC_MESSAGE_ID id);
    SCEPTlv(long& status, IPC_MESSAGE_ID id, IIpcResponseCB* responseCB);
    SCEPTlv(long& status, IPC_MESSAGE_ID id, const CIpcResponseInfo& info);
    // Also TLV_ERROR_BAD_PARAMETER unless the frame has type 12 and the expected id.
    SCEPTlv(long& status, const CIpcMessage& message, IPC_MESSAGE_ID expected);

    [[nodiscard]] static long validateMessageId(IPC_MESSAGE_ID id);

    // Basic getters store the value only when it was read, and log a failure.
    [[nodiscard]] long SetMessageType(SCEP_TLV_TYPE type);
    [[nodiscard]] long GetMessageType(SCEP_TLV_TYPE& type) const;
    [[nodiscard]] long SetInfoRequestType(SCEP_INFO_REQUEST_TYPE type);
    [[nodiscard]] long GetInfoRequestType(SCEP_INFO_REQUEST_TYPE& type) const;
    [[nodiscard]] long SetNotificationID(SCEP_NOTIFICATION_TYPE id);
    [[nodiscard]] long GetNotificationID(SCEP_NOTIFICATION_TYPE& id) const;

    [[nodiscard]] long SetMessageStatus(long status);
    [[nodiscard]] long GetMessageStatus(long& status) const;
    [[nodiscard]] long SetCertExpiry(long days);
    [[nodiscard]] long GetCertExpiry(long& days) const;
    [[nodiscard]] long SetCertAccessControl(int accessControl);
    [[nodiscard]] long GetCertAccessControl(int& accessControl) const;

    [[nodiscard]] long SetProfileName(const std::string& name);
    [[nodiscard]] long GetProfileName(std::string& name) const;
    [[nodiscard]] long SetSGHost(const std::string& host);
    [[nodiscard]] long GetSGHost(std::string& host) const;
    [[nodiscard]] long SetCAPass(const std::string& password);
    [[nodiscard]] long GetCAPass(std::string& password) const;
    [[nodiscard]] long SetP12Cookie(const std::string& cookie);
    [[nodiscard]] long GetP12Cookie(std::string& cookie) const;
    [[nodiscard]] long SetCertThumbprint(const std::string& thumbprint);
    [[nodiscard]] long GetCertThumbprint(std::string& thumbprint) const;

    // Bytes of 65536 or more: TLV_ERROR_MAX_VALUE_LEN_EXCEEDED, nothing added. A
    // getter that fails leaves its vector as it was.
    [[nodiscard]] long SetDistName(const std::vector<unsigned char>& name);
    [[nodiscard]] long GetDistName(std::vector<unsigned char>& name) const;
    [[nodiscard]] long SetP12Data(const std::vector<unsigned char>& data);
    [[nodiscard]] long GetP12Data(std::vector<unsigned char>& data) const;

private:
    [[nodiscard]] long getBasic(std::uint16_t type, std::uint16_t& value) const;
    [[nodiscard]] long getBytes(std::uint16_t type, std::vector<unsigned char>& value) const;
};
