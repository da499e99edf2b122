#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"

class CDnldrArgsTlv;
class CStartParameters;
class ConnectPromptInfo;
class IDataCrypt;

// How a proxy authenticates; PROXY_TYPE_DIRECT marks a direct connection without
// proxy. The system sets no other value.
enum ProxyType : int
{
    PROXY_TYPE_BASIC = 0,
    PROXY_TYPE_NTLM = 1,
    PROXY_TYPE_DIRECT = 3,
};

// The proxy record of one connection attempt: the proxy server (host, port), how it
// authenticates, its realm, the message of the credential prompt, and the user
// name, password and authority (NTLM domain) that answer it.
//
// The three credentials are held only enciphered, through the record's own cipher
// handle (every handle uses the one process-wide key, so enciphered bytes stay valid
// across copies). They are deciphered only into UnprotectedCredential temporaries,
// which zero-fill themselves when they go. Without a cipher handle (no obfuscation
// manager in the process) nothing can be stored: the setters fail and the getters
// return empty credentials.
//
// No lock: one thread at a time. Holders that keep a record beyond one call, or
// hand it to another thread, keep their own copy.
class ProxyIfc
{
public:
    using UnprotectedCredential = SecureString<std::string>;

    // Empty host, port and realm, the default prompt message, no credentials; makes
    // the cipher handle.
    ProxyIfc(ProxyType type, bool agentRequest);
    ProxyIfc(const ProxyIfc& other);
    // A handle of its own, then realm, message, the enciphered bytes, host, port,
    // type and flag copied; never clear text.
    ProxyIfc& operator=(const ProxyIfc& other);
    virtual ~ProxyIfc();

    // Replaces the cipher handle by a new one; a failure is logged and leaves none.
    void createCrypto();

    std::string getProxyHost() const { return m_tstrProxyHost; }
    std::string getProxyPort() const { return m_tstrProxyPort; }
    // The host, then ":" and the port when the port is not empty.
    std::string getProxyHostData() const;

    // The deciphered credential; empty when none is stored or deciphering fails
    // (logged).
    UnprotectedCredential getProxyUser();
    UnprotectedCredential getProxyPswd();
    UnprotectedCredential getProxyAuthority();
    // For an NTLM record with an authority: authority, a backslash and the user;
    // otherwise the user.
    UnprotectedCredential getProxyQualifiedUser();

    // Encipher the text into the record; 0 or the failure (logged). Without a cipher
    // handle GLOBAL_ERROR_NOT_IMPLEMENTED and nothing stored.
    [[nodiscard]] long setProxyUser(const std::string& user);
    [[nodiscard]] long setProxyPswd(const std::string& password);
    [[nodiscard]] long setProxyAuthority(const std::string& authority);

    // The first enciphered byte of a credential, for passing it on without
    // deciphering (the length is the vector's size). An empty credential is first
    // given the enciphered form of the empty text. Null without a cipher handle or
    // when that enciphering fails (logged).
    const unsigned char* getEncryptedProxyUser();
    const unsigned char* getEncryptedProxyPswd();
    const unsigned char* getEncryptedProxyAuthority();

    // Turns the prompt into the proxy credential prompt: the message it reports (or
    // the record's message when that is empty), the agent-request flag, the entries
    // of the proxy type, the "Continue" button and prompt type 2.
    void setConnectPromptInfo(ConnectPromptInfo& prompt);
    void configureBasicProxy(ConnectPromptInfo& prompt);
    void configureNtlmProxy(ConnectPromptInfo& prompt);
    // Enciphers the answered "proxyuser", "proxypswd" and "proxyauthority" values
    // (their true values) into the record; other entries are ignored, a failure is
    // logged and the walk goes on.
    void transferFromConnectPromptInfo(ConnectPromptInfo& prompt);

    // The transfers to and from IPC messages (ProxyRecordMessages).
    // Fills the record from a start-parameters message; 0 or the first failure.
    // A message without a proxy host changes nothing.
    [[nodiscard]] long transferFromStartParams(const CStartParameters& startParams);
    // Copies the record into the downloader-arguments message; 0 or the first
    // failing setter's status (attributes already added stay).
    [[nodiscard]] long transferToDnldrArgsTlv(CDnldrArgsTlv& args);

    // Deciphers a buffer received from elsewhere; GLOBAL_ERROR_BAD_PARAMETER for a
    // null or empty buffer.
    [[nodiscard]] static long getUnencryptedProxyString(unsigned int length, const unsigned char* bytes,
                                                        std::string& out);

    [[nodiscard]] long getDecrypted(const std::vector<unsigned char>& encrypted, UnprotectedCredential& out);
    [[nodiscard]] long setEncrypted(const std::string& text, std::vector<unsigned char>& encrypted);

    static const std::string ContinueTag;
    static const std::string HostDataTag;
    static const std::string UserTag;
    static const std::string PswdTag;
    static const std::string AuthorityTag;
    static const std::string RealmTag;
    static const std::string UserLabel;
    static const std::string PswdLabel;
    static const std::string AuthorityLabel;
    static const std::string RealmLabel;
    static const std::string DefaultPromptMessage;

    ProxyType m_proxyType;
    bool m_agentRequest;
    std::string m_tstrProxyHost;
    std::string m_tstrProxyPort;
    std::string m_tstrProxyRealm;
    std::string m_tstrPromptMessage;
    std::vector<unsigned char> m_encryptedUser;
    std::vector<unsigned char> m_encryptedPswd;
    std::vector<unsigned char> m_encryptedAuthority;
    // The record's own cipher handle; null when none could be made.
    struct DataCryptDeleter
    {
        void operator()(IDataCrypt* crypt) const;
    };
    std::unique_ptr<IDataCrypt, DataCryptDeleter> m_pDataCrypt;

private:
    UnprotectedCredential decrypted(const std::vector<unsigned char>& encrypted);
    long setCredential(const std::string& text, std::vector<unsigned char>& encrypted, const char* function);
    const unsigned char* encryptedBytes(std::vector<unsigned char>& encrypted);
};
