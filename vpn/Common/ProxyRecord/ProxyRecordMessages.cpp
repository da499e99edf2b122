/*
 * Carries a proxy record into and out of message objects. The incoming transfer reads host and
 * port, then realm, message and type, and then walks one table of credentials twice: first for the
 * enciphered attributes, then for the clear ones wherever the record still has no value. The
 * outgoing transfer writes the fields that are not empty, deciphering the credentials through the
 * record's getters. Both stop at the first failure and keep what was done up to then.
 */
#include "Common/ProxyRecord/ProxyRecordMessages.h"

#include <array>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "Common/TLV/CStartParameters.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned int kEncryptedBufferSize = 512;

using EncryptedGetter = long (CStartParameters::*)(unsigned&, unsigned char*) const;
using ClearGetter = long (CStartParameters::*)(std::string&) const;
using CredentialSetter = long (ProxyIfc::*)(const std::string&);
using CredentialGetter = ProxyIfc::UnprotectedCredential (ProxyIfc::*)();

// One row ties together the ways to read and store one credential, so that the loops can treat all
// rows alike. The members of a row must belong to the same credential, or a value would land in
// another field.
struct CredentialField
{
    EncryptedGetter encryptedGetter;
    const char* encryptedGetterName;
    ClearGetter clearGetter;
    const char* clearGetterName;
    CredentialSetter setter;
    CredentialGetter getter;
};

// The row order is the transfer order: if the password fails in the first loop, the user may
// already be stored and the authority has not been read.
const std::array<CredentialField, 3> kCredentialFields = {{
    {&CStartParameters::GetProxyEnUser, "CStartParameters::GetProxyEnUser", &CStartParameters::GetProxyUser,
     "CStartParameters::GetProxyUser", &ProxyIfc::setProxyUser, &ProxyIfc::getProxyUser},
    {&CStartParameters::GetProxyEnPswd, "CStartParameters::GetProxyEnPswd", &CStartParameters::GetProxyPswd,
     "CStartParameters::GetProxyPswd", &ProxyIfc::setProxyPswd, &ProxyIfc::getProxyPswd},
    {&CStartParameters::GetProxyEnAuthority, "CStartParameters::GetProxyEnAuthortiy",
     &CStartParameters::GetProxyAuthority, "CStartParameters::GetProxyAuthority", &ProxyIfc::setProxyAuthority,
     &ProxyIfc::getProxyAuthority},
}};

// A getter's answer: 0 present, TLV_ERROR_NO_ATTRIBUTE absent, anything else a
// failure that is logged and ends the transfer.
bool readFailed(long status, const char* getter, unsigned line)
{
    if (status == 0 || status == TLV_ERROR_NO_ATTRIBUTE)
    {
        return false;
    }
    // The line comes from the caller, so the log points at the getter that failed and not at this
    // shared helper.
    CAppLog::LogReturnCode("transferFromStartParams", VQC_LOG_FILE, line, 'E', getter, status, nullptr, nullptr);
    return true;
}

void wipe(std::array<unsigned char, kEncryptedBufferSize>& buffer)
{
    SecureWipe(buffer.data(), buffer.size());
}
} // namespace

long ProxyRecordMessages::transferFromStartParams(ProxyIfc& record, const CStartParameters& startParams)
{
    std::string host;
    long status = startParams.GetProxyHost(host);
    if (readFailed(status, "CStartParameters::GetProxyHost", __LINE__))
    {
        return status;
    }
    // readFailed has already taken the real failures, so a non-zero status here means an absent
    // host. Absent and empty both count as success without a proxy.
    if (status != 0 || host.empty())
    {
        return 0;
    }
    std::string port;
    status = startParams.GetProxyPort(port);
    if (readFailed(status, "CStartParameters::GetProxyPort", __LINE__))
    {
        return status;
    }
    // Host and port are stored only once both have been read. From here on, a failure leaves the
    // record partly updated.
    record.m_tstrProxyHost = host;
    record.m_tstrProxyPort = port;

    std::string realm;
    status = startParams.GetProxyRealm(realm);
    if (readFailed(status, "CStartParameters::GetProxyRealm", __LINE__))
    {
        return status;
    }
    // Stored without a test, unlike the message and the type: an empty realm replaces the one in
    // the record.
    record.m_tstrProxyRealm = realm;
    std::string message;
    status = startParams.GetProxyMessage(message);
    if (readFailed(status, "CStartParameters::GetProxyMessage", __LINE__))
    {
        return status;
    }
    // An empty message keeps the record's own text, which starts out as the default prompt.
    if (!message.empty())
    {
        record.m_tstrPromptMessage = message;
    }
    unsigned short type = 0;
    status = startParams.GetProxyType(type);
    if (readFailed(status, "CStartParameters::GetProxyType", __LINE__))
    {
        return status;
    }
    if (status == 0)
    {
        record.m_proxyType = static_cast<ProxyType>(type);
    }

    std::array<unsigned char, kEncryptedBufferSize> buffer{};
    for (const CredentialField& field : kCredentialFields)
    {
        // The buffer serves all rows, so it is cleared of the previous one. The length is set anew
        // as well, because it is passed by reference and may have been changed to the size of the
        // last value.
        wipe(buffer);
        unsigned length = kEncryptedBufferSize;
        status = (startParams.*field.encryptedGetter)(length, buffer.data());
        if (readFailed(status, field.encryptedGetterName, __LINE__))
        {
            wipe(buffer);
            return status;
        }
        // Absent in enciphered form; the second loop then looks for the clear attribute.
        if (status != 0)
        {
            continue;
        }
        ProxyIfc::UnprotectedCredential clearText;
        status = getUnencryptedProxyString(length, buffer.data(), clearText);
        // Wiped before the status is looked at, so that success and failure both leave the buffer
        // cleared.
        wipe(buffer);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfcData::getUnencryptedProxyString", status, nullptr, nullptr);
            return status;
        }
        // The setter enciphers the text again with the record's own handle; the received bytes
        // themselves are not kept.
        status = (record.*field.setter)(clearText);
        if (status != 0)
        {
            return status;
        }
    }

    for (const CredentialField& field : kCredentialFields)
    {
        // The enciphered form wins: if the message has both, the clear one is not read. The test
        // looks at the record, so a credential it held before the transfer also counts, while an
        // enciphered value that deciphered to an empty text does not.
        if ((record.*field.getter)().length() > 0)
        {
            continue;
        }
        ProxyIfc::UnprotectedCredential clearText;
        status = (startParams.*field.clearGetter)(clearText);
        if (readFailed(status, field.clearGetterName, __LINE__))
        {
            return status;
        }
        if (status == 0)
        {
            status = (record.*field.setter)(clearText);
            if (status != 0)
            {
                return status;
            }
        }
    }
    return 0;
}

long ProxyRecordMessages::getUnencryptedProxyString(unsigned int length, const unsigned char* bytes, std::string& out)
{
    // Emptied before the first check, so a caller finds no earlier text in out when the call fails
    // before the copy.
    SecureString<std::string>::Reset(out);
    if (length == 0 || bytes == nullptr)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    CDataCrypt crypt(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt", status, nullptr, nullptr);
        return status;
    }
    char* text = nullptr;
    unsigned int textLength = 0;
    status = crypt.DecryptStringAlloc(bytes, length, text, textLength);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::DecryptStringAlloc", status, nullptr, nullptr);
        return status;
    }
    // Copied before the library's text is freed. If the freeing fails, its status is returned with
    // out already filled, and transferFromStartParams ends on it.
    out = text != nullptr ? text : "";
    status = crypt.CryptMemFree(text, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::CryptMemFree", status, nullptr, nullptr);
    }
    return status;
}

long ProxyRecordMessages::transferToDnldrArgsTlv(ProxyIfc& record, CDnldrArgsTlv& args)
{
    // Logs a failure and passes the status through unchanged, so that it can stand inside the
    // conditions below. The line is a parameter because __LINE__ in here would be the same for
    // every setter.
    const auto setText = [](long status, const char* setter, unsigned line)
    {
        if (status != 0)
        {
            CAppLog::LogReturnCode("transferToDnldrArgsTlv", VQC_LOG_FILE, line, 'E', setter, status, nullptr, nullptr);
        }
        return status;
    };
    long status = 0;
    // For an empty host the right side is not evaluated: status stays 0 and the attribute is left
    // out. The other fields joined with && work the same way.
    if (!record.m_tstrProxyHost.empty() &&
        (status = setText(args.SetProxyHost(record.m_tstrProxyHost), "CDnldrArgsTlv::SetProxyHost", __LINE__)) != 0)
    {
        return status;
    }
    if (!record.m_tstrProxyPort.empty() &&
        (status = setText(args.SetProxyPort(record.m_tstrProxyPort), "CDnldrArgsTlv::SetProxyPort", __LINE__)) != 0)
    {
        return status;
    }
    if (!record.m_tstrProxyRealm.empty())
    {
        status = setText(args.SetProxyRealm(record.m_tstrProxyRealm), "CDnldrArgsTlv::SetProxyRealm", __LINE__);
        if (status != 0)
        {
            return status;
        }
        // The type is sent only together with a realm; without one, neither attribute is added.
        const auto type = static_cast<unsigned short>(record.m_proxyType);
        status = setText(args.SetProxyType(type), "CDnldrArgsTlv::SetProxyType", __LINE__);
        if (status != 0)
        {
            return status;
        }
    }
    if (!record.m_tstrPromptMessage.empty() && (status = setText(args.SetProxyMessage(record.m_tstrPromptMessage),
                                                                 "CDnldrArgsTlv::SetProxyMessage", __LINE__)) != 0)
    {
        return status;
    }
    // A credential that cannot be deciphered also comes back empty, so its attribute is left out
    // and the transfer goes on.
    const ProxyIfc::UnprotectedCredential user = record.getProxyUser();
    if (user.length() > 0 && (status = setText(args.SetProxyUser(user), "CDnldrArgsTlv::SetProxyUser", __LINE__)) != 0)
    {
        return status;
    }
    const ProxyIfc::UnprotectedCredential password = record.getProxyPswd();
    if (password.length() > 0 &&
        (status = setText(args.SetProxyPassword(password), "CDnldrArgsTlv::SetProxyPswd", __LINE__)) != 0)
    {
        return status;
    }
    const ProxyIfc::UnprotectedCredential authority = record.getProxyAuthority();
    if (authority.length() > 0 &&
        (status = setText(args.SetProxyAuthority(authority), "CDnldrArgsTlv::SetProxyAuthority", __LINE__)) != 0)
    {
        return status;
    }
    return 0;
}
