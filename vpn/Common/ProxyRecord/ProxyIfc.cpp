/*
 * Keeps one proxy's address, type and three credentials and moves them between storage, a
 * credential prompt and message objects. Credentials go in through setEncrypted, which replaces
 * the stored bytes, and come out through decrypted or, still enciphered, through encryptedBytes;
 * all three depend on the handle that createCrypto makes. A prompt round trip starts with
 * setConnectPromptInfo, which builds the entries, and ends with transferFromConnectPromptInfo,
 * which finds the answers again by the same tag names. Transfers to and from messages are handed
 * on to ProxyRecordMessages, which works on the record's fields and setters.
 */
#include "Common/ProxyRecord/ProxyIfc.h"

#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/ProxyRecord/ProxyRecordMessages.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "Common/TLV/CStartParameters.h"
#include "Common/i18n/MsgCatalog.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"

namespace
{

// The text passed in is itself the catalog key, so rewording a literal at a call also changes
// which translation is looked up.
std::string translate(const char* text)
{
    std::string translated;
    MsgCatalog::getMessage(text, translated);
    return translated;
}

} // namespace

const std::string ProxyIfc::ContinueTag = "Continue";
// The configure methods create prompt entries under these names and transferFromConnectPromptInfo
// compares against them, so both sides must keep using the same constants.
const std::string ProxyIfc::HostDataTag = "proxyhostdata";
const std::string ProxyIfc::UserTag = "proxyuser";
const std::string ProxyIfc::PswdTag = "proxypswd";
const std::string ProxyIfc::AuthorityTag = "proxyauthority";
const std::string ProxyIfc::RealmTag = "proxyrealm";
const std::string ProxyIfc::UserLabel = "Proxy User:";
const std::string ProxyIfc::PswdLabel = "Proxy Password:";
const std::string ProxyIfc::AuthorityLabel = "Domain/Authority:";
const std::string ProxyIfc::RealmLabel = "Authentication Realm:";
const std::string ProxyIfc::DefaultPromptMessage = "Please enter the requested proxy credentials.";

// The object is given up through its own DestroyDataCrypt, not delete. unique_ptr calls a deleter
// only for a non-null pointer, so no check is needed.
void ProxyIfc::DataCryptDeleter::operator()(IDataCrypt* crypt) const
{
    crypt->DestroyDataCrypt();
}

ProxyIfc::ProxyIfc(ProxyType type, bool agentRequest)
    : m_proxyType(type), m_agentRequest(agentRequest), m_tstrPromptMessage(DefaultPromptMessage)
{
    createCrypto();
}

// The two values set here are only placeholders; the assignment overwrites them and makes the
// cipher handle.
ProxyIfc::ProxyIfc(const ProxyIfc& other) : m_proxyType(PROXY_TYPE_BASIC), m_agentRequest(false)
{
    *this = other;
}

ProxyIfc& ProxyIfc::operator=(const ProxyIfc& other)
{
    // Going on with the same object would drop a working handle and, if the new one failed, leave
    // the record without any.
    if (this == &other)
    {
        return *this;
    }
    // The handle has a single owner, so the copy makes its own. If that fails, the enciphered
    // bytes are still copied, but the getters then return empty credentials.
    createCrypto();
    m_tstrProxyRealm = other.m_tstrProxyRealm;
    m_tstrPromptMessage = other.m_tstrPromptMessage;
    m_encryptedUser = other.m_encryptedUser;
    m_encryptedPswd = other.m_encryptedPswd;
    m_encryptedAuthority = other.m_encryptedAuthority;
    m_tstrProxyHost = other.m_tstrProxyHost;
    m_tstrProxyPort = other.m_tstrProxyPort;
    m_proxyType = other.m_proxyType;
    m_agentRequest = other.m_agentRequest;
    return *this;
}

ProxyIfc::~ProxyIfc() = default;

void ProxyIfc::createCrypto()
{
    // Dropped first, so that a failure below leaves null, which the other methods test for, and
    // not the old handle.
    m_pDataCrypt.reset();
    long status = 0;
    // The constructor reports failure through status, so an object exists even when it cannot be
    // used and still has to be destroyed.
    auto crypt = std::make_unique<CDataCrypt>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt", status, nullptr, nullptr);
        crypt.release()->DestroyDataCrypt();
        return;
    }
    // Ownership moves from the default deleter to DataCryptDeleter, so that the handle later ends
    // through DestroyDataCrypt.
    m_pDataCrypt.reset(crypt.release());
}

std::string ProxyIfc::getProxyHostData() const
{
    if (m_tstrProxyPort.empty())
    {
        return m_tstrProxyHost;
    }
    // Host "proxy" and port "8080" give "proxy:8080".
    return m_tstrProxyHost + ":" + m_tstrProxyPort;
}

ProxyIfc::UnprotectedCredential ProxyIfc::getProxyUser()
{
    return decrypted(m_encryptedUser);
}

ProxyIfc::UnprotectedCredential ProxyIfc::getProxyPswd()
{
    return decrypted(m_encryptedPswd);
}

ProxyIfc::UnprotectedCredential ProxyIfc::getProxyAuthority()
{
    return decrypted(m_encryptedAuthority);
}

ProxyIfc::UnprotectedCredential ProxyIfc::getProxyQualifiedUser()
{
    const UnprotectedCredential user = getProxyUser();
    if (m_proxyType == PROXY_TYPE_NTLM)
    {
        UnprotectedCredential qualified = getProxyAuthority();
        if (qualified.length() > 0)
        {
            qualified += std::string("\\");
            qualified += user;
            return qualified;
        }
    }
    return user;
}

long ProxyIfc::setProxyUser(const std::string& user)
{
    // Passing __func__ makes a failure appear in the log under this setter's name and not under
    // the shared setCredential.
    return setCredential(user, m_encryptedUser, __func__);
}

long ProxyIfc::setProxyPswd(const std::string& password)
{
    return setCredential(password, m_encryptedPswd, __func__);
}

long ProxyIfc::setProxyAuthority(const std::string& authority)
{
    return setCredential(authority, m_encryptedAuthority, __func__);
}

const unsigned char* ProxyIfc::getEncryptedProxyUser()
{
    return encryptedBytes(m_encryptedUser);
}

const unsigned char* ProxyIfc::getEncryptedProxyPswd()
{
    return encryptedBytes(m_encryptedPswd);
}

const unsigned char* ProxyIfc::getEncryptedProxyAuthority()
{
    return encryptedBytes(m_encryptedAuthority);
}

// Without a handle, or when deciphering fails, out is left as it was. A failure to free the
// library's text is returned as well, although out is already filled by then; decrypted logs it
// and still returns the credential.
long ProxyIfc::getDecrypted(const std::vector<unsigned char>& encrypted, UnprotectedCredential& out)
{
    if (!m_pDataCrypt)
    {
        return GLOBAL_ERROR_NOT_IMPLEMENTED;
    }
    char* text = nullptr;
    unsigned int length = 0;
    long status =
        m_pDataCrypt->DecryptStringAlloc(encrypted.data(), static_cast<unsigned int>(encrypted.size()), text, length);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::DecryptStringAlloc", status, nullptr, nullptr);
        return status;
    }
    // The copy has to be made before CryptMemFree takes the text back. It ends at the first NUL,
    // which setEncrypted enciphers along with the text.
    out = UnprotectedCredential(text != nullptr ? text : "");
    status = m_pDataCrypt->CryptMemFree(text, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::CryptMemFree", status, nullptr, nullptr);
    }
    return status;
}

long ProxyIfc::setEncrypted(const std::string& text, std::vector<unsigned char>& encrypted)
{
    // Cleared before anything can fail, so a failed call leaves no credential where an outdated
    // one might otherwise remain.
    encrypted.clear();
    if (!m_pDataCrypt)
    {
        return GLOBAL_ERROR_NOT_IMPLEMENTED;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    // The closing NUL is enciphered too: "abc" is passed as 4 bytes and an empty text as 1, so the
    // input is never of zero length.
    const auto length = static_cast<unsigned int>(text.length() + 1);
    unsigned int needed = 0;
    // The first call has no output buffer and only asks for the size. The insufficient-buffer
    // status is therefore the expected answer, and any other, even 0, ends the call.
    long status = m_pDataCrypt->EncryptData(bytes, length, nullptr, needed);
    if (status != DATACRYPT_ERROR_INSUFFICIENT_BUFFER)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::EncryptData", status, nullptr, nullptr);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    encrypted.resize(needed);
    status = m_pDataCrypt->EncryptData(bytes, length, encrypted.data(), needed);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::EncryptData", status, nullptr, nullptr);
        encrypted.clear();
        return status;
    }
    // Cut to the length the second call reports, because the vector's size is what later tells how
    // many enciphered bytes there are.
    encrypted.resize(needed);
    return 0;
}

ProxyIfc::UnprotectedCredential ProxyIfc::decrypted(const std::vector<unsigned char>& encrypted)
{
    UnprotectedCredential credential;
    // An empty vector means that nothing was stored. A stored empty text is different: it has
    // enciphered bytes and goes through the cipher.
    if (encrypted.empty())
    {
        return credential;
    }
    const long status = getDecrypted(encrypted, credential);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ProxyIfc::getDecrypted", status, nullptr, nullptr);
    }
    return credential;
}

long ProxyIfc::setCredential(const std::string& text, std::vector<unsigned char>& encrypted, const char* function)
{
    const long status = setEncrypted(text, encrypted);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "ProxyIfc::setEncrypted", status, nullptr, nullptr);
    }
    return status;
}

const unsigned char* ProxyIfc::encryptedBytes(std::vector<unsigned char>& encrypted)
{
    // This comes before the look at the bytes, so a copy whose handle could not be made returns
    // null even if it holds enciphered credentials.
    if (!m_pDataCrypt)
    {
        return nullptr;
    }
    if (encrypted.empty())
    {
        // This getter changes the record: afterwards the vector is no longer empty, though the
        // credential still deciphers to an empty text.
        const long status = setEncrypted(std::string(), encrypted);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ProxyIfc::setEncrypted", status, nullptr, nullptr);
            return nullptr;
        }
    }
    // The pointer leads into the record's vector and is valid only until that credential is set
    // again or the record goes.
    return encrypted.data();
}

void ProxyIfc::setConnectPromptInfo(ConnectPromptInfo& prompt)
{
    // Read before the reset, because the message is still needed to choose the text of the new
    // prompt.
    const UnprotectedCredential reported(prompt.getMessage());
    prompt.reset();
    // The cast gives both branches the type const std::string&, so the choice makes no extra clear
    // copy of the reported message.
    prompt.setMessage(reported.length() > 0 ? static_cast<const std::string&>(reported) : m_tstrPromptMessage);
    prompt.setAgentRequest(m_agentRequest);
    // PROXY_TYPE_DIRECT matches neither branch: such a prompt gets no entries, but still a
    // message, a button and a type.
    if (m_proxyType == PROXY_TYPE_NTLM)
    {
        configureNtlmProxy(prompt);
    }
    else if (m_proxyType == PROXY_TYPE_BASIC)
    {
        configureBasicProxy(prompt);
    }
    prompt.setSubmitButtonName(translate(ContinueTag.c_str()));
    prompt.setConnectPromptType(ConnectPromptType_ProxyAuthentication);
}

void ProxyIfc::configureBasicProxy(ConnectPromptInfo& prompt)
{
    // Without host and port the heading is just "Proxy Credentials". The trailing spaces in the
    // other text belong to its catalog key.
    const std::string hostLabel =
        translate(m_tstrProxyHost.empty() ? "Proxy Credentials" : "Proxy Server:   ") + getProxyHostData();
    prompt.addPromptEntry(
        new PromptEntry(HostDataTag, hostLabel, Prompt_Header, "", PromptEntryBase::EmptyLabelValues));
    if (!m_tstrProxyRealm.empty())
    {
        prompt.addPromptEntry(new PromptEntry(RealmTag, translate("Proxy Realm:    ") + m_tstrProxyRealm, Prompt_Header,
                                              "", PromptEntryBase::EmptyLabelValues));
    }
    // Credentials already in the record prefill the entries; where none is stored, the entry
    // starts empty.
    const UnprotectedCredential user = getProxyUser();
    auto* userEntry =
        new PromptEntry(UserTag, translate(UserLabel.c_str()), Prompt_Input, user, PromptEntryBase::EmptyLabelValues);
    userEntry->setValue(user);
    prompt.addPromptEntry(userEntry);
    const UnprotectedCredential password = getProxyPswd();
    auto* passwordEntry = new PromptEntry(PswdTag, translate(PswdLabel.c_str()), Prompt_Password, password,
                                          PromptEntryBase::EmptyLabelValues);
    passwordEntry->setValue(password);
    prompt.addPromptEntry(passwordEntry);
}

void ProxyIfc::configureNtlmProxy(ConnectPromptInfo& prompt)
{
    // The basic entries come first, so an NTLM prompt lists the headers, user, password and then
    // authority.
    configureBasicProxy(prompt);
    const UnprotectedCredential authority = getProxyAuthority();
    auto* authorityEntry = new PromptEntry(AuthorityTag, translate(AuthorityLabel.c_str()), Prompt_Input, authority,
                                           PromptEntryBase::EmptyLabelValues);
    authorityEntry->setValue(authority);
    prompt.addPromptEntry(authorityEntry);
}

void ProxyIfc::transferFromConnectPromptInfo(ConnectPromptInfo& prompt)
{
    std::list<std::string> names;
    prompt.getListPromptNames(names);
    for (const std::string& name : names)
    {
        const PromptEntry* entry = prompt.getPromptEntry(name);
        if (entry == nullptr)
        {
            continue;
        }
        long status = 0;
        // Stays null only for names that match no branch. Their status stays 0, so the log call
        // below never receives a null name.
        const char* setter = nullptr;
        if (name == UserTag)
        {
            setter = "setProxyUser";
            // setEncrypted is called directly, not the public setter, so a failure is logged once,
            // below. An empty answer replaces the stored credential by the enciphered empty text.
            status = setEncrypted(entry->getTrueValue(), m_encryptedUser);
        }
        else if (name == PswdTag)
        {
            setter = "setProxyPswd";
            status = setEncrypted(entry->getTrueValue(), m_encryptedPswd);
        }
        else if (name == AuthorityTag)
        {
            setter = "setProxyAuthority";
            status = setEncrypted(entry->getTrueValue(), m_encryptedAuthority);
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', setter, status, nullptr, nullptr);
        }
    }
}

long ProxyIfc::transferFromStartParams(const CStartParameters& startParams)
{
    return ProxyRecordMessages::transferFromStartParams(*this, startParams);
}

long ProxyIfc::transferToDnldrArgsTlv(CDnldrArgsTlv& args)
{
    return ProxyRecordMessages::transferToDnldrArgsTlv(*this, args);
}

// Static: the deciphering uses a cipher made for this one call, so no record is needed.
long ProxyIfc::getUnencryptedProxyString(unsigned int length, const unsigned char* bytes, std::string& out)
{
    return ProxyRecordMessages::getUnencryptedProxyString(length, bytes, out);
}
