#pragma once

#include <string>

class AttemptContext;
class ConnectPromptInfo;

// The single-sign-on session of an attempt: the session id and its hash that the
// login URL carries, the login and logout URLs, the default browser that opens
// them, the logout at the end of an attempt or a session, and the logout URL the
// agent reports. Every road uses it; it continues no attempt.
class SsoSession
{
public:
    explicit SsoSession(AttemptContext& context);
    SsoSession(const SsoSession&) = delete;
    SsoSession& operator=(const SsoSession&) = delete;

    // A random session id (64 upper-case hex characters and a NUL) and its Base64
    // form into the attempt; the status of the random source.
    [[nodiscard]] long generateSsoSessionId();
    // The digest (named by the attempt's hash algorithm) of the session id as
    // upper-case hex and its Base64 form into the attempt; the id is then wiped.
    // CONNECTMGR_ERROR_BAD_PARAMETER without an id.
    [[nodiscard]] long generateSsoSessionIdHash();
    // The login URL with its first "{session}" replaced by the session hash in
    // Base64; a new id is made for it. Empty on any failure.
    std::string getSsoLoginUrl(ConnectPromptInfo& prompt);
    // The logout URL with its first "{session}" replaced by the session hash.
    std::string getSsoLogoutUrl();
    // "sha256", "sha384" or "sha512" for the attempt's hash algorithm;
    // CONNECTMGR_ERROR_UNEXPECTED for none.
    [[nodiscard]] long getHashAlgorithmString(std::string& out);
    // Opens an https URL in the desktop's default browser (its only argument).
    // CONNECTMGR_ERROR_INVALID_SSO_LOGIN_URL for an empty or non-https URL;
    // CONNECTMGR_ERROR_BROWSER_NOT_ALLOWED_AT_LOGON_SCREEN before logon.
    [[nodiscard]] long launchDefaultBrowser(const std::string& url);
    // The single-sign-on logout at the end of an attempt or a session, then cleanupSsoData.
    void handleSsoLogout();
    // Empties every single-sign-on value of the attempt.
    void cleanupSsoData();
    // The agent's single-sign-on logout URL: with the event model posted for the
    // manager's thread, else into the attempt at once.
    void setExternalSSOLogoutUrlFromAgent(const std::string& url);

private:
    AttemptContext& m_context;
};
