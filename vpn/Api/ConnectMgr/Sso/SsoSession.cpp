/*
 * Makes a random session id for a browser login, hashes it and puts the Base64 form of the hash
 * into the login and logout URLs in place of their session tag. The values live in the attempt's
 * data behind m_context, so the order of calls counts: getSsoLoginUrl makes the id, then its hash,
 * then the URL, and getSsoLogoutUrl reuses the hash that the login left there. handleSsoLogout
 * ends the session through a prompt or the default browser and empties the values last, because
 * both ways read them.
 */
#include "Api/ConnectMgr/Sso/SsoSession.h"

#include <array>
#include <map>
#include <memory>
#include <sstream>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Conversion/lBase64.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Process/BrowserApi.h"
#include "Common/Foundation/Utility/KLUserAgent.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "CommonCrypt/CHash.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CertTypes.h"
#include "StatusCodes.h"

namespace
{
constexpr std::size_t kSessionKeyBytes = 32;
// Must stay at least kSessionIdLength (2 * 32 + 1 = 65), because generateSsoSessionId copies that
// many characters out of the buffer whatever the key generator wrote.
constexpr std::size_t kSessionBufferSize = 91;
// 64 hexadecimal characters and the NUL that counts in the stored id.
constexpr std::size_t kSessionIdLength = 2 * kSessionKeyBytes + 1;

// The stream carries the whole string, a NUL in it included, so the session id has to be passed
// without the NUL that its stored form ends in.
std::string base64(const std::string& text)
{
    std::istringstream in(text);
    std::ostringstream out;
    lBase64::Encode(in, out, 0);
    return out.str();
}

// The single-sign-on component's name when its verbose level reaches level, else empty.
std::string samlVerbose(int level)
{
    return CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_SAML, level);
}
} // namespace

SsoSession::SsoSession(AttemptContext& context) : m_context(context) {}

// On failure the attempt keeps the id and Base64 form it had; getSsoLoginUrl then empties them
// through cleanupSsoData.
long SsoSession::generateSsoSessionId()
{
    std::array<char, kSessionBufferSize> buffer{};
    long status = COpensslUtility::GenerateKey(buffer.data(), kSessionBufferSize, kSessionKeyBytes);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpensslUtility::GenerateKey", status, nullptr, nullptr);
    }
    else
    {
        SecureString<std::string> id;
        // The explicit length takes the NUL along, so the stored id has 65 characters. Code that
        // needs the text alone goes through c_str(), as the hash does.
        static_cast<std::string&>(id).assign(buffer.data(), kSessionIdLength);
        m_context.data().setSsoSessionId(id);
        // Built from a C string, this copy stops at the NUL, so the Base64 form covers the 64
        // hexadecimal characters and not the stored 65.
        SecureString<std::string> hex(buffer.data());
        m_context.data().setSsoSessionIdBase64(base64(hex));
    }
    // Runs after success and failure alike; otherwise the id would stay readable on the stack
    // after the attempt's own copy is wiped.
    SecureWipe(buffer.data(), buffer.size());
    return status;
}

// Uses the id up: past the first check it is cleared whether or not the hash succeeds, so a second
// call without a new generateSsoSessionId returns CONNECTMGR_ERROR_BAD_PARAMETER.
long SsoSession::generateSsoSessionIdHash()
{
    if (!m_context.data().hasSsoSessionId())
    {
        return CONNECTMGR_ERROR_BAD_PARAMETER;
    }
    const char* digest = nullptr;
    switch (m_context.data().getHashAlgorithm())
    {
    case HASH_ALG_SHA256:
        digest = "sha256";
        break;
    case HASH_ALG_SHA384:
        digest = "sha384";
        break;
    case HASH_ALG_SHA512:
        digest = "sha512";
        break;
    // The digest stays null here, which skips the hashing below but still reaches the wipe of the
    // id.
    default:
        VQC_LOG_DEBUG('E', "Hash algorithm not set");
        break;
    }
    const std::string& id = m_context.data().getSsoSessionId();
    // This is the outcome when no digest was chosen; with a digest, the status of GetHash replaces
    // it.
    long status = HASH_ERROR_NULL_POINTER;
    std::string hash;
    if (digest == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CHash", status, nullptr, nullptr);
    }
    else
    {
        // The 64 hexadecimal characters, without the terminating NUL.
        SecureString<std::string> hex(id.c_str());
        std::string& text = hex;
        status = CHash::GetHash(CHash::HASH_PROVIDER_OPENSSL, digest, reinterpret_cast<unsigned char*>(text.data()),
                                static_cast<unsigned>(text.length()), hash);
        // An empty hash reported as success becomes an error; otherwise the session tag in the URL
        // would be replaced by nothing.
        if (status == 0 && hash.empty())
        {
            status = HASH_ERROR_GET_HASH;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CHash::GetHash", status, nullptr, nullptr);
        }
    }
    if (status == 0)
    {
        // Both forms are set together and only on success, so they belong to the same id. After a
        // failure the attempt still holds the earlier pair.
        m_context.data().setSsoSessionIdHash(hash);
        m_context.data().setSsoSessionIdHashBase64(base64(hash));
    }
    // Only the hash travels: the id itself is wiped once it is hashed.
    m_context.data().clearSsoSessionId();
    return status;
}

std::string SsoSession::getSsoLoginUrl(ConnectPromptInfo& /*prompt*/)
{
    // The hash is tried only when the id was made, since the || stops at the first failure.
    if (generateSsoSessionId() != 0 || generateSsoSessionIdHash() != 0)
    {
        // This drops the login URL and the hash algorithm too, so a repeated call fails until the
        // attempt has been given new values.
        cleanupSsoData();
        return "";
    }
    // A copy is edited, so the attempt keeps the URL with its tag and a later call can put a new
    // hash into it.
    std::string url = m_context.data().getSsoLoginUrl();
    const std::size_t at = url.find(DialogueTags::SsoSessionTag);
    if (at == std::string::npos)
    {
        VQC_LOG_DEBUG('E', "Invalid format of the single sign-on login url.");
        return "";
    }
    // A URL ending in "id={session}" comes back ending in "id=" and the Base64 hash; a second tag
    // further on would stay as it is.
    return url.replace(at, DialogueTags::SsoSessionTag.size(), m_context.data().getSsoSessionIdHashBase64());
}

// No new id is made here: the logout has to carry the same hash as the login. Unlike in the login
// URL the tag is optional, and a URL without it is returned unchanged.
std::string SsoSession::getSsoLogoutUrl()
{
    std::string url = m_context.data().getSsoLogoutUrl();
    if (const std::size_t at = url.find(DialogueTags::SsoSessionTag); at != std::string::npos)
    {
        url.replace(at, DialogueTags::SsoSessionTag.size(), m_context.data().getSsoSessionIdHashBase64());
    }
    return url;
}

// Covers the same three algorithms as the switch in generateSsoSessionIdHash, so a new one has to
// be added to both. On CONNECTMGR_ERROR_UNEXPECTED out keeps its old content.
long SsoSession::getHashAlgorithmString(std::string& out)
{
    switch (m_context.data().getHashAlgorithm())
    {
    case HASH_ALG_SHA256:
        out = DialogueTags::HashAlgorithmSha256Element;
        return 0;
    case HASH_ALG_SHA384:
        out = DialogueTags::HashAlgorithmSha384Element;
        return 0;
    case HASH_ALG_SHA512:
        out = DialogueTags::HashAlgorithmSha512Element;
        return 0;
    default:
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
}

long SsoSession::launchDefaultBrowser(const std::string& url)
{
    if (url.empty())
    {
        return CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL;
    }
    if (m_context.isOperatingMode(OM_START_BEFORE_LOGON))
    {
        const char text[] = "Web browser is needed for SSO logon but cannot be launched on logon screen. Please "
                            "select a different tunnel group.";
        m_context.notice(text, MsgType_Error);
        m_context.notice(text, MsgType_Info);
        return CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN;
    }
    // The gateway names the URL: only an https URL is opened, as the opener's
    // single argument (no shell sees it).
    if (url.compare(0, 8, "https://") != 0)
    {
        VQC_LOG_DEBUG('E', "Refusing to open a single sign-on URL that is not https.");
        return CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL;
    }
    return BrowserApiLaunchDefault(false, "", "", url.c_str());
}

void SsoSession::handleSsoLogout()
{
    // Comes first, so that a logout URL the agent reported from its own thread is in the attempt
    // before the checks below read it.
    m_context.attempt().takePostedAgentSsoLogoutUrl();
    const VPNDisconnectReason reason = m_context.takeVpnDisconnectReason();
    // Disconnect reason 1 skips both ways of logging out, yet the values are still emptied at the
    // end.
    const bool shouldHandleLogout = static_cast<int>(reason) != 1;
    if (const std::string c = samlVerbose(1); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 1, "handleSsoLogout %p %s", static_cast<void*>(&m_context.data()),
                        m_context.data().getSsoLogoutUrl().c_str());
    }
    // A final URL selects the prompt, which is raised only if the last connect type was the
    // embedded browser. The default browser is tried only when there is a logout URL but no final
    // URL.
    if (shouldHandleLogout && !m_context.data().getSsoLogoutFinalUrl().empty())
    {
        const bool embedded = m_context.attempt().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
        if (const std::string c = samlVerbose(1); !c.empty())
        {
            VQC_LOG_VERBOSE('I', c, 1, "has logoutUrl shouldHandleLogout=%i isLastConnectTypeSingleSignOn=%i",
                            shouldHandleLogout ? 1 : 0, embedded ? 1 : 0);
        }
        if (embedded)
        {
            ConnectPromptInfo prompt("");
            prompt.setConnectPromptType(ConnectPromptType_SsoLogout);
            PromptEntryBase::SingleAttributes single;
            single.m_ssoLoginURL = m_context.data().getSsoLogoutUrl();
            single.m_ssoFinalURL = m_context.data().getSsoLogoutFinalUrl();
            single.m_ssoTokenCookieName = m_context.data().getSsoTokenCookieName();
            single.m_ssoErrorCookieName = m_context.data().getSsoErrorCookieName();
            single.m_ssoTimeout = 5;
            single.m_ssoUserAgent = KLUserAgent::GenerateUserAgent(KL_USERAGENT_BROWSER);
            single.m_ssoExternalBrowser = m_context.data().getSsoBrowserMode() == "external";
            auto entry = std::make_unique<PromptEntry>("sso-token", "Single Sign-on Token:", Prompt_SSO, "",
                                                       std::map<std::string, std::string>());
            entry->setSingleAttributes(single);
            // Until this line the unique_ptr frees the entry if something throws; after release()
            // it no longer does.
            prompt.addPromptEntry(entry.release());
            if (const std::string c = samlVerbose(1); !c.empty())
            {
                VQC_LOG_VERBOSE('I', c, 1, "invoking sendSSoLogoutPrompt");
            }
            // A failed logout is logged and nothing more, so it can't keep the values from being
            // emptied below.
            if (const long status = m_context.askSsoLogout(prompt); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "ConnectMgr::waitForUserResponse", status, nullptr, nullptr);
            }
        }
    }
    else if (shouldHandleLogout && !m_context.data().getSsoLogoutUrl().empty())
    {
        if (const long status = launchDefaultBrowser(getSsoLogoutUrl()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchDefaultBrowser", status, nullptr, nullptr);
        }
    }
    cleanupSsoData();
}

// With the algorithm back at HASH_ALG_NONE, generateSsoSessionIdHash fails until a new one is set.
// The last connect type is not touched.
void SsoSession::cleanupSsoData()
{
    m_context.data().setSsoLoginUrl("");
    m_context.data().setSsoLoginFinalUrl("");
    m_context.data().setSsoLogoutUrl("");
    m_context.data().setSsoLogoutFinalUrl("");
    m_context.data().setSsoTokenCookieName("");
    m_context.data().setSsoErrorCookieName("");
    m_context.data().setSsoBrowserMode("");
    m_context.data().setHashAlgorithm(HASH_ALG_NONE, "");
    m_context.data().clearSsoSessionId();
    m_context.data().clearSsoSessionIdBase64();
    m_context.data().clearSsoSessionIdHash();
    m_context.data().clearSsoSessionIdHashBase64();
}

void SsoSession::setExternalSSOLogoutUrlFromAgent(const std::string& url)
{
    // Reported on the API IPC thread: a share keeps the attempt it goes to alive
    // while the manager's thread may replace it.
    const std::shared_ptr<Attempt> attempt = m_context.shareAttempt();
    if (const std::string c = samlVerbose(1); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 1, "setExternalSSOLogoutUrlFromAgent %s data=%p", url.c_str(),
                        static_cast<void*>(&attempt->data()));
    }
    if (m_context.isUsingEventModel())
    {
        // The manager's thread takes the URL into the attempt before its next event.
        attempt->postAgentSsoLogoutUrl(url);
    }
    else
    {
        attempt->setAgentSsoLogoutUrl(url);
    }
    // Set in both modes: handleSsoLogout asks for this type before it raises the logout prompt.
    attempt->setLastConnectType(ConnectPromptType_SsoEmbeddedBrowser);
}
