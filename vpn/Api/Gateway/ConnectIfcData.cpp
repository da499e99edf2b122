/*
 * Keeps the record that the steps of a gateway connection attempt fill and read: target URL,
 * reply, certificates, credentials and posture values. An attempt starts with reset; setHost or
 * setURL then parses the target and may take a posture token out of it, and the posture event name
 * is later derived from that token, so the order matters. A reply text is stored by replacing a
 * shared string, and the response type set beforehand decides how it is trimmed. For copies the
 * fields fall into two groups: copyFrom takes one over, and resetUncopiedFields returns the other
 * to its constructed state. The locked accessors share one class-wide lock and hold it only for
 * their own short access.
 */
#include "Api/Gateway/ConnectIfcData.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/TTokenParser.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/COpenSSLHash.h"
#include "StatusCodes.h"

namespace
{
// Matched by splitHostText at the start of a '#' fragment, with case significant. The '=' belongs
// to the prefix, so cutting off its length leaves just the token.
const char* const kNimbrelTokenPrefix = "nimbreltoken=";
// Mixed into the posture event name, so that the name does not reveal the token.
const char* const kNimbrelEventGuid = "{6C1D3B52-9A47-4F0E-B2D8-5E3A71C90F24}";
} // namespace

// Starting value of both posture texts, and the value their resets restore.
const char* const ConnectIfcData::kDefaultNimbrelErrorText = "Contact your IT administrator for more assistance.";
// Stands in for the wait URL in getNimbrelWaitUrl while none is stored; the member itself stays
// empty.
const char* const ConnectIfcData::kDefaultNimbrelWaitUrl = "/+VRKQE+/nimbrelkit/wait.html";

// Shared by all instances, so a holder in one object delays the others. The functions here that
// take it only assign or read fields while holding it and call no other locking member; keep it
// that way when adding one.
CManualLock ConnectIfcData::sm_ConnectIfcDataLock{500};

// Sets only what the header's member initializers leave open. The error code has no initializer
// there, so it would be indeterminate without this line.
ConnectIfcData::ConnectIfcData()
    : m_nimbrelErrorText(kDefaultNimbrelErrorText), m_zenprobeText(kDefaultNimbrelErrorText),
      m_lastErrorCode(GLOBAL_ERROR_UNEXPECTED)
{
}

// Delegating first gives the fields that copyFrom skips their constructed values. It also means
// the object counts as constructed, so the destructor still runs if copyFrom throws.
ConnectIfcData::ConnectIfcData(const ConnectIfcData& other) : ConnectIfcData()
{
    copyFrom(other);
}

// Has to be written out, because the const member m_emptyText rules out a generated assignment. A
// new field must be added to either copyFrom or resetUncopiedFields, or assignment would leave the
// target's old value in place.
ConnectIfcData& ConnectIfcData::operator=(const ConnectIfcData& other)
{
    // Without this test, assigning an object to itself would wipe the fields that are not copied,
    // such as its posture event and SSO session.
    if (this != &other)
    {
        // A copy starts from the constructed state; the posture event of this
        // object is its own and goes with it.
        resetUncopiedFields();
        copyFrom(other);
    }
    return *this;
}

ConnectIfcData::~ConnectIfcData()
{
    // Destroying the map entries zero-fills the credential values. The request is emptied through
    // its locked function, so a thread that destroys an instance must be able to take the
    // class-wide lock.
    m_credentials.clear();
    clearAggAuthData();
}

void ConnectIfcData::copyFrom(const ConnectIfcData& other)
{
    m_lastErrorText = other.m_lastErrorText;
    m_configCookie = other.m_configCookie;
    m_groupUrlCookie = other.m_groupUrlCookie;
    m_authCookie = other.m_authCookie;
    // Shares the text instead of copying it. That works because the string is const: a later
    // setResponseString on either object swaps only that object's pointer.
    m_pResponseString = other.m_pResponseString;
    m_certMatchPattern = other.m_certMatchPattern;
    m_enrollmentCAHref = other.m_enrollmentCAHref;
    m_responseType = other.m_responseType;
    m_operation = other.m_operation;
    m_serverCertThumbprint = other.m_serverCertThumbprint;
    // Both certificate pointers are copied as they are, since neither object owns them. They must
    // be taken together to remain a matching pair.
    m_pClientAuthCert = other.m_pClientAuthCert;
    m_pClientAuthCertificate = other.m_pClientAuthCertificate;
    // Each object deletes its own proxy, so the copy needs a duplicate; sharing the pointer would
    // delete it twice.
    m_pProxy = other.m_pProxy != nullptr ? std::make_unique<ProxyIfc>(*other.m_pProxy) : nullptr;
    m_url = other.m_url;
    m_origUrl = other.m_origUrl;
    m_primaryAddr = other.m_primaryAddr;
    m_secondaryAddr = other.m_secondaryAddr;
    m_bUsePrimaryAddress = other.m_bUsePrimaryAddress;
    m_tunnelScope = other.m_tunnelScope;
    m_cachedProxyString = other.m_cachedProxyString;
    m_credentials = other.m_credentials;
    m_bReconnect = other.m_bReconnect;
    m_bUseEnrollmentCA = other.m_bUseEnrollmentCA;
    m_contentType = other.m_contentType;
    m_responseBlob = other.m_responseBlob;
    m_destFilePath = other.m_destFilePath;
    m_nimbrelToken = other.m_nimbrelToken;
    m_nimbrelTicket = other.m_nimbrelTicket;
    m_nimbrelStubUrl = other.m_nimbrelStubUrl;
    m_nimbrelResultUrl = other.m_nimbrelResultUrl;
    // An atomic cannot be copied directly, so its value is read out and then stored.
    m_nimbrelTokenVerified = other.m_nimbrelTokenVerified.load();
    m_processedNimbrelData = other.m_processedNimbrelData;
    m_verifyNimbrelTokenOnly = other.m_verifyNimbrelTokenOnly;
    m_bGUI = other.m_bGUI;
    m_aggAuthRequest = other.m_aggAuthRequest;
    m_aggAuthMarker = other.m_aggAuthMarker;
    m_bStartBeforeLogon = other.m_bStartBeforeLogon;
    m_bProxyRefusedWithAlwaysOn = other.m_bProxyRefusedWithAlwaysOn;
    m_bProxyPossiblyNeededWithAlwaysOn = other.m_bProxyPossiblyNeededWithAlwaysOn;
    m_hashAlgorithm = other.m_hashAlgorithm;
    m_hashAlgorithmName = other.m_hashAlgorithmName;
    m_multiCertRequestData = other.m_multiCertRequestData;
    m_strapPubKey = other.m_strapPubKey;
    m_strapDHPubKey = other.m_strapDHPubKey;
}

// Counterpart of copyFrom, used by assignment only; a newly constructed copy already has these
// values. They must match the constructor and the header's initializers, otherwise an assigned
// object would differ from a copy-constructed one.
void ConnectIfcData::resetUncopiedFields()
{
    m_availableVersion.clear();
    m_bClientCertRequested = false;
    m_bCertAuthFailed = false;
    m_bClientAuthCertAccepted = false;
    m_bMultiCertAuthFailed = false;
    m_bDetermineProxy = false;
    m_nimbrelWaitUrl.clear();
    // Takes the lock itself, as does setCertAuthTimedOut further down, so this function is called
    // without holding it.
    resetLockedPostureFields();
    m_bNimbrelApiInitialized = false;
    m_bUserPromptDisplayed = false;
    // The event belongs to this object's previous state and its name came from the previous token,
    // so it is closed and not kept for the copied token.
    m_pNimbrelEvent.reset();
    m_nimbrelEventFired = 0;
    m_bUserCertSelectPrompt = false;
    m_lastErrorCode = GLOBAL_ERROR_UNEXPECTED;
    m_bLastErrorFlag = false;
    m_protocolType = PROTOCOL_TYPE_SSL;
    m_ikeAuthMethod = static_cast<USER_AUTH_METHOD>(0);
    m_ikeIdentity.clear();
    m_basePackageUri.clear();
    setCertAuthTimedOut(false);
    m_ssoSessionId = "";
    m_ssoSessionIdBase64 = "";
    m_ssoSessionIdHash.clear();
    m_ssoSessionIdHashBase64.clear();
    m_ssoPollDeadline = CTimeVal();
    m_ssoLoginUrl.clear();
    m_ssoLogoutUrl.clear();
    m_ssoLoginFinalUrl.clear();
    m_ssoLogoutFinalUrl.clear();
    m_ssoTokenCookieName.clear();
    m_ssoErrorCookieName.clear();
    m_ssoBrowserMode.clear();
    m_bMultiCertRequestSeen = false;
    m_bMultiCertRequired = false;
    m_bMultiCertAuthenticated = false;
    m_pAggAuthClientCert = nullptr;
    m_certificatePins.clear();
    m_authIdleTimeout = 0;
}

// Puts these four fields back under a single hold of the lock, so a reader sees no mix of old and
// new values within one access. Used by both reset and assignment.
void ConnectIfcData::resetLockedPostureFields()
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_bUseNimbrelApi = false;
    m_nimbrelApiState = 0;
    m_nimbrelErrorText = kDefaultNimbrelErrorText;
    m_zenprobeText = kDefaultNimbrelErrorText;
}

// Must run before setHost or setURL, because it empties the URL as well as the posture token they
// may have stored. Callers must not hold the class-wide lock: two of the functions called here
// take it.
void ConnectIfcData::reset()
{
    m_lastErrorText.clear();
    m_configCookie.clear();
    m_groupUrlCookie.clear();
    // Replacing the text with an empty one zero-fills the old cookie; the SSO session ids below
    // are handled the same way.
    m_authCookie = "";
    m_availableVersion.clear();
    // Swaps in a new empty text, so a holder from shareResponseString keeps the previous reply.
    clearResponseString();
    m_certMatchPattern.clear();
    m_enrollmentCAHref.clear();
    m_responseType = RT_FAILED;
    m_operation = OP_GET;
    m_bClientCertRequested = false;
    m_bCertAuthFailed = false;
    m_pProxy.reset();
    m_url.clear();
    m_primaryAddr.setDefaultValues();
    m_secondaryAddr.setDefaultValues();
    m_bUsePrimaryAddress = true;
    m_tunnelScope = static_cast<VPN_TUNNEL_SCOPE>(2);
    m_cachedProxyString.clear();
    m_bDetermineProxy = false;
    m_credentials.clear();
    m_contentType = CT_UNKNOWN;
    clearResponseBlob();
    m_destFilePath.clear();
    clearNimbrelData();
    m_nimbrelTokenVerified = 0;
    m_processedNimbrelData = 0;
    m_verifyNimbrelTokenOnly = 0;
    resetLockedPostureFields();
    m_bUserPromptDisplayed = false;
    m_pNimbrelEvent.reset();
    m_nimbrelEventFired = 0;
    m_bCertAuthTimedOut = false;
    m_bProxyRefusedWithAlwaysOn = false;
    m_bProxyPossiblyNeededWithAlwaysOn = false;
    m_ssoSessionId = "";
    m_ssoSessionIdBase64 = "";
    m_ssoSessionIdHash.clear();
    m_ssoLoginUrl.clear();
    m_ssoLoginFinalUrl.clear();
    m_ssoTokenCookieName.clear();
    m_ssoErrorCookieName.clear();
    m_bMultiCertRequestSeen = false;
    m_bMultiCertRequired = false;
    m_certificatePins.clear();
    m_authIdleTimeout = 0;
    m_strapPubKey.clear();
    m_strapDHPubKey.clear();
    // The last request may carry the user's answers: it does not outlive the attempt.
    clearAggAuthData();
}

// Works through the text one '#' at a time. For "gw/grp#x#nimbreltoken=42" the URL part is
// "gw/grp", the fragment "x" is passed over, and the last fragment stores "42" as the token.
// Without a matching fragment the stored token is left as it was.
bool ConnectIfcData::splitHostText(const std::string& text, std::string& urlPart)
{
    if (text.empty())
    {
        return false;
    }
    TTokenParser<char> parser(text);
    // Failure here means there was no '#' to split at, so the whole text is the URL part and no
    // token is looked for.
    if (!parser.NextToken(urlPart, "#"))
    {
        urlPart = text;
        return true;
    }
    std::string fragment;
    bool more = true;
    while (more)
    {
        // The last fragment has no '#' after it, so NextToken fails on it and the remainder is
        // fetched instead. It still has to be checked below, since the token usually stands in
        // that place; "more" then ends the loop.
        more = parser.NextToken(fragment, "#");
        if (!more)
        {
            static_cast<void>(parser.RestOfStr(fragment));
        }
        // Searching backwards from position 0 can match only at the very start, so
        // "xnimbreltoken=1" is not taken.
        if (fragment.rfind(kNimbrelTokenPrefix, 0) == 0)
        {
            // The prefix has 13 characters, so "nimbreltoken=42" yields "42". The first match
            // wins, and later fragments are not read.
            m_nimbrelToken = fragment.substr(std::strlen(kNimbrelTokenPrefix));
            break;
        }
    }
    return true;
}

void ConnectIfcData::setHost(const std::string& text)
{
    std::string urlPart;
    if (!splitHostText(text, urlPart))
    {
        return;
    }
    // Zero means the text was parsed. The fallback lets input that is not a well-formed URL still
    // serve as a host name.
    if (m_url.setURL(urlPart) != 0)
    {
        VQC_LOG_DEBUG('E', "Failed to parse URL %s.", urlPart.c_str());
        // Drops whatever the failed parse left behind, so that no stale part of it is combined
        // with the raw host text.
        m_url.clear();
        m_url.setProtocol(URL::URL_PROTOCOL_NONE);
        m_url.setHost(urlPart);
    }
}

void ConnectIfcData::setURL(const std::string& text)
{
    std::string urlPart;
    if (splitHostText(text, urlPart))
    {
        // The URL keeps what the parser left; the caller reads the outcome from it.
        static_cast<void>(m_url.setURL(urlPart));
    }
}

std::string ConnectIfcData::getHostURL() const
{
    return m_url.getHostURL(m_url.getProtocol());
}

void ConnectIfcData::setPort(const std::string& port)
{
    m_url.setPortText(port);
}

void ConnectIfcData::setLocation(const std::string& location)
{
    // Turns "group" into "/group" and leaves "/group" and an empty location alone. The empty test
    // must come first, because front() on an empty string is undefined.
    m_url.setPath(location.empty() || location.front() == '/' ? location : "/" + location);
}

std::string ConnectIfcData::getURL() const
{
    return m_url.getURL(m_url.getProtocol());
}

void ConnectIfcData::setOrigURL(const std::string& text)
{
    // An unparsable text leaves what the parser made of it, as setURL does.
    static_cast<void>(m_origUrl.setURL(text));
}

void ConnectIfcData::setProxy(ProxyIfc* proxy)
{
    // The pointer must come from new and must not be the one already held: reset would delete that
    // object and keep a dangling pointer. Null just removes the proxy.
    m_pProxy.reset(proxy);
}

void ConnectIfcData::clearProxy()
{
    m_pProxy.reset();
}

void ConnectIfcData::setLastError(const char* text, long code, bool captivePortal)
{
    // Stored before the null check, so a call without text still records its code.
    m_lastErrorCode = code;
    if (text == nullptr)
    {
        m_lastErrorText.clear();
        m_bLastErrorFlag = false;
        return;
    }
    m_lastErrorText = text;
    m_bLastErrorFlag = captivePortal;
}

void ConnectIfcData::setSsoAuthPollExpireTime(unsigned long ms)
{
    // Stamps the current time first and then adds the interval, so each call starts a full new
    // period instead of extending the old deadline.
    m_ssoPollDeadline.TimeStamp();
    m_ssoPollDeadline += CTimeVal::FromMilliseconds(ms);
}

bool ConnectIfcData::isSsoAuthPollTimeExpired() const
{
    CTimeVal now;
    now.TimeStamp();
    // A deadline equal to now counts as expired, so an interval of 0 has run out at the first
    // check.
    return m_ssoPollDeadline.CompareTime(now) <= 0;
}

// Set the response type before calling this. RT_FAILED is also the value after construction and
// reset, so a body stored too early is trimmed as if the request had failed.
void ConnectIfcData::setResponseString(std::string_view text)
{
    // The text up to its first NUL, copied once into a new string: a reply of a
    // megabyte goes through no temporary, and a reader of the previous one keeps it.
    const std::size_t length = std::min(text.find('\0'), text.length());
    std::size_t start = 0;
    if (m_responseType == RT_FAILED && length != 0 && text[0] != '<')
    {
        // The reply may hold the user's answers: the log names its length, not its text.
        VQC_LOG_RETURN_CODE('E', "ConnectIfcData::setResponseString", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Incorrectly constructed response string (%zu characters).", length);
        // With "abc<x>" the length is 6 and start becomes 3, which stores "<x>". If there is no
        // '<', or it comes only after the NUL, min limits start to length and an empty text is
        // stored.
        start = std::min(text.find('<'), length);
    }
    m_pResponseString = std::make_shared<const SecureString<std::string>>(text.data() + start, length - start);
}

void ConnectIfcData::clearResponseString()
{
    m_pResponseString = std::make_shared<const SecureString<std::string>>();
}

void ConnectIfcData::setResponseBlob(const unsigned char* data, std::uint32_t length)
{
    // The old storage is freed before the copy, so data must not point into the blob that
    // getResponseBlob returns. Null data or a zero length leaves the blob empty.
    clearResponseBlob();
    if (data != nullptr && length != 0)
    {
        m_responseBlob.assign(data, data + length);
    }
}

void ConnectIfcData::clearResponseBlob()
{
    // Swapping with an empty vector gives the memory back; clear() alone would keep the capacity
    // of a large reply.
    std::vector<unsigned char>().swap(m_responseBlob);
}

// Withdraws the whole multiple-certificate request, including the chosen signing certificate. That
// certificate is not owned here, so its pointer is only dropped.
void ConnectIfcData::clearMultiClientCertRequestInfo()
{
    m_multiCertRequestData.clear();
    m_hashAlgorithm = 0;
    m_hashAlgorithmName.clear();
    m_pAggAuthClientCert = nullptr;
    m_authIdleTimeout = 0;
    m_bClientAuthCertAccepted = false;
    m_bMultiCertRequestSeen = false;
    m_bMultiCertRequired = false;
}

// Overwrites the choices of this object, even with empty ones. The "seen" and "required" flags are
// not carried over.
void ConnectIfcData::takeCertificateChoices(const ConnectIfcData& earlier)
{
    m_serverCertThumbprint = earlier.m_serverCertThumbprint;
    // Goes through the setter so that the certificate object and its store certificate change
    // together. Both remain owned by their store.
    setClientAuthCert(earlier.m_pClientAuthCert, earlier.m_pClientAuthCertificate);
    m_multiCertRequestData = earlier.m_multiCertRequestData;
    m_pAggAuthClientCert = earlier.m_pAggAuthClientCert;
    m_bMultiCertAuthenticated = earlier.m_bMultiCertAuthenticated;
    m_bUserCertSelectPrompt = earlier.m_bUserCertSelectPrompt;
}

void ConnectIfcData::setHashAlgorithm(std::int32_t algorithm, const std::string& name)
{
    m_hashAlgorithm = algorithm;
    m_hashAlgorithmName = name;
}

bool ConnectIfcData::setOpcode(Operation operation)
{
    // An enum variable can hold a number that is none of its enumerators, for instance after a
    // cast, so the value is checked before it is stored.
    if (operation != OP_GET && operation != OP_POST)
    {
        return false;
    }
    m_operation = operation;
    return true;
}

void ConnectIfcData::addCredential(const std::string& name, const std::string& value)
{
    // emplace does nothing for a name that is present: after adding "a" and then "b" under one
    // name, the value is still "a". To change a value, clear the map first.
    m_credentials.emplace(name, SecureString<std::string>(value));
}

void ConnectIfcData::getCredentialNames(std::list<std::string>& names) const
{
    for (const auto& entry : m_credentials)
    {
        names.push_back(entry.first);
    }
}

// Returns a reference, not a copy: a found value lies in the map and is gone once the credentials
// are cleared, so copy it if it is needed longer. A missing name and an empty value look the same
// to the caller.
const std::string& ConnectIfcData::getCredentialValue(const std::string& name) const
{
    const auto found = m_credentials.find(name);
    if (found == m_credentials.end())
    {
        return m_emptyText;
    }
    return found->second;
}

void ConnectIfcData::getCredentialMapCopy(CredentialMap& target) const
{
    target.insert(m_credentials.begin(), m_credentials.end());
}

bool ConnectIfcData::hasNimbrelData() const
{
    // All four values are needed; a token from the host text alone is not enough.
    return !m_nimbrelToken.empty() && !m_nimbrelTicket.empty() && !m_nimbrelStubUrl.empty() &&
           !m_nimbrelResultUrl.empty();
}

std::string ConnectIfcData::getNimbrelWaitUrl() const
{
    return m_nimbrelWaitUrl.empty() ? std::string(kDefaultNimbrelWaitUrl) : m_nimbrelWaitUrl;
}

void ConnectIfcData::clearNimbrelData()
{
    m_nimbrelToken.clear();
    m_nimbrelTicket.clear();
    m_nimbrelStubUrl.clear();
    m_nimbrelResultUrl.clear();
}

// Hashes the token followed by the GUID text, so the same token gives the same name each time.
// Another party can open the event only if it builds the name identically, including order and
// letter case. The token must therefore be set before the event is created.
std::string ConnectIfcData::getNimbrelEventName() const
{
    long status = 0;
    // The constructor reports failure through status, so it must be checked before the hash is
    // used.
    COpenSSLHash hash(status, "sha1");
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLHash::COpenSSLHash", status, nullptr, nullptr);
        return "";
    }
    std::string material = m_nimbrelToken + kNimbrelEventGuid;
    const unsigned int length = static_cast<unsigned int>(material.length());
    std::string hex;
    status = hash.Update(reinterpret_cast<unsigned char*>(material.data()), length);
    if (status == 0)
    {
        status = hash.GetHash(hex);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLHash::GetHash", status, nullptr, nullptr);
        return "";
    }
    for (char& c : hex)
    {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF. Windows object names are case-sensitive, so the case is part of the
        // name.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // On Windows the "Local\" prefix puts the name in the session's own namespace. A SHA-1 digest
    // is 20 bytes, so 40 hex digits follow it.
    return "Local\\" + hex;
}

bool ConnectIfcData::createNimbrelEvent()
{
    // Calling this again acts as a toggle: the first call creates the event, a second removes it
    // and returns false, and a third creates it anew.
    if (m_pNimbrelEvent != nullptr)
    {
        m_pNimbrelEvent.reset();
        return false;
    }
    const std::string name = getNimbrelEventName();
    if (name.empty())
    {
        return false;
    }
    long status = 0;
    // Built in a local first and moved into the member only once status is 0, so getNimbrelEvent
    // never returns an event whose creation failed.
    auto event = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, name.c_str());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
        return false;
    }
    m_pNimbrelEvent = std::move(event);
    return true;
}

void ConnectIfcData::setUseNimbrelApi()
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_bUseNimbrelApi = true;
}

void ConnectIfcData::clearUseNimbrelApi()
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_bUseNimbrelApi = false;
}

bool ConnectIfcData::getUseNimbrelApi() const
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    return m_bUseNimbrelApi;
}

void ConnectIfcData::setNimbrelApiInitialized()
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_bNimbrelApiInitialized = true;
}

void ConnectIfcData::clearNimbrelApiInitialized()
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_bNimbrelApiInitialized = false;
}

bool ConnectIfcData::isNimbrelApiInitialized() const
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    return m_bNimbrelApiInitialized;
}

void ConnectIfcData::setNimbrelApiState(NimbrelApiStateType state)
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_nimbrelApiState = state;
}

void ConnectIfcData::resetNimbrelApiState()
{
    // The setter takes the lock, so it is not taken here as well.
    setNimbrelApiState(0);
}

ConnectIfcData::NimbrelApiStateType ConnectIfcData::getNimbrelApiState() const
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    return m_nimbrelApiState;
}

void ConnectIfcData::setNimbrelErrorText(const std::string& text)
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_nimbrelErrorText = text;
}

void ConnectIfcData::resetNimbrelErrorText()
{
    setNimbrelErrorText(kDefaultNimbrelErrorText);
}

// Returns a copy made while the lock is held. A reference would let the caller read the string
// while another thread replaces it.
std::string ConnectIfcData::getNimbrelErrorText() const
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    return m_nimbrelErrorText;
}

void ConnectIfcData::setZenprobeText(const std::string& text)
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_zenprobeText = text;
}

void ConnectIfcData::resetZenprobeText()
{
    setZenprobeText(kDefaultNimbrelErrorText);
}

std::string ConnectIfcData::getZenprobeText() const
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    return m_zenprobeText;
}

void ConnectIfcData::setCertAuthTimedOut(bool timedOut)
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_bCertAuthTimedOut = timedOut;
}

bool ConnectIfcData::isCertAuthTimedOut() const
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    return m_bCertAuthTimedOut;
}

// Called from reset and from the destructor, which therefore both need the lock to be free for
// this thread.
void ConnectIfcData::clearAggAuthData()
{
    CAutoLock guard(sm_ConnectIfcDataLock);
    m_aggAuthRequest = "";
}

long ConnectIfcData::updateHostAddresses(const std::string& primary, const std::string& secondary)
{
    // Cleared first so that a failure cannot leave an address of the previous gateway in use.
    m_primaryAddr.setDefaultValues();
    m_secondaryAddr.setDefaultValues();
    if (primary.empty())
    {
        VQC_LOG_DEBUG('E', "Primary IP address is not available.");
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    // Parsed into a local, so a member is assigned only after its text has been accepted. The same
    // local then parses the secondary address.
    CIPAddr address(status, primary.c_str());
    // A malformed address is turned into the general bad-parameter code; other failures are passed
    // on with their own status.
    if (status == IPADDR_ERROR_INVALID_IP_ADDRESS)
    {
        VQC_LOG_DEBUG('E', "Invalid primary address %s", primary.c_str());
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr", status, nullptr, nullptr);
        return status;
    }
    m_primaryAddr = address;
    // The secondary address is optional: without one the call succeeds and that member stays at
    // its default.
    if (secondary.empty())
    {
        return 0;
    }
    status = address.setIPAddress(secondary.c_str());
    if (status == IPADDR_ERROR_INVALID_IP_ADDRESS)
    {
        VQC_LOG_DEBUG('E', "Invalid secondary address %s", secondary.c_str());
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPAddr::setIPAddress", status, nullptr, nullptr);
        return status;
    }
    m_secondaryAddr = address;
    return 0;
}

bool ConnectIfcData::hasPrimaryHostAddr() const
{
    // An address that compares equal to 0 counts as not set; the secondary check follows the same
    // rule.
    return !(m_primaryAddr == 0U);
}

bool ConnectIfcData::hasSecondaryHostAddr() const
{
    return !(m_secondaryAddr == 0U);
}

std::string ConnectIfcData::GetResponseTypeString(ResponseType type)
{
    // The enum has a fixed 32-bit type, so it can hold numbers without an enumerator; the default
    // gives those, and values without a case of their own, a printable text.
    switch (type)
    {
    case RT_FAILED:
        return "failed";
    case RT_CONNECTED:
        return "connected";
    case RT_REQUEST_CLIENT_CERT:
        return "request client cert";
    case RT_REQUEST_CLIENT_CERT_PIN:
        return "request client cert pin";
    case RT_REQUEST_PROXY_AUTH:
        return "request proxy auth";
    case RT_USER_AUTHENTICATED:
        return "user authenticated";
    case RT_DOWNLOADER_SUCCESS:
        return "downloader success";
    case RT_UPDATE_FILE_SUCCESS:
        return "update file success";
    case RT_NIMBREL_STUB_SUCCESS:
        return "Nimbrel stub success";
    case RT_NIMBREL_FAILED:
        return "Nimbrel failed";
    case RT_NIMBREL_TOKEN_VALID:
        return "Nimbrel token valid";
    case RT_NIMBREL_EVENT_FIRED:
        return "Nimbrel event fired";
    case RT_NIMBREL_BYPASS_SUCCESS:
        return "Nimbrel bypass success";
    case RT_HOST_UNREACHABLE:
        return "host unreachable";
    case RT_SERVER_CERT_ERROR:
        return "server cert error";
    case RT_NOT_SUPPORTED_BY_PROFILE:
        return "not supported by profile settings";
    case RT_DNS_RESOLUTION_FAILED:
        return "DNS resolution failed";
    case RT_NO_SOURCE_ADDRESS:
        return "no acceptable source address available";
    case RT_IPV6_NOT_SUPPORTED:
        return "IPv6 connnection not supported";
    case RT_NO_NETWORK_CONNECTIVITY:
        return "no network connectivity";
    case RT_INTERNAL_ERROR:
        return "internal error";
    case RT_CAPTIVE_PORTAL:
        return "Captive Portal detected";
    case RT_LOCAL_PROXY_NOT_ALLOWED:
        return "local proxy connection not allowed";
    case RT_AUTH_PENDING:
        return "Waiting for the authentication.";
    case RT_CONNECT_ALREADY_PENDING:
        return "connect already pending";
    default:
        return "undefined";
    }
}

std::string ConnectIfcData::GetContentTypeString(ContentType type)
{
    switch (type)
    {
    case CT_XML:
        return "xml";
    case CT_HTML:
        return "html";
    case CT_PKCS12:
        return "pkcs12";
    case CT_TEXT:
        return "text";
    case CT_UNKNOWN:
        return "unknown";
    // Reached only by a number outside the enumerators; CT_UNKNOWN has its own text, so the two
    // can be told apart in a log.
    default:
        return "undefined";
    }
}
