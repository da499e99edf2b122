#pragma once

#include <memory>
#include <string>

class AttemptContext;
class ConnectPromptInfo;
class IConnectMgrHost;
class SDIMgr;

// The token manager's part in the authentication dialogue: it owns the attempt's
// SDIMgr (renewed with every reset of the connection), lets it look at each form
// the prompt rules finish (token and PIN pages) and at each answer before it goes
// out, and tells the dialogue whether a page is answered without the user. The
// token manager's waits for a software token's code are the attempt's request's:
// its abort token, handed to the manager with every page and answer, ends them.
class TokenPages
{
public:
    // host is what the token manager gives its notices through.
    TokenPages(AttemptContext& context, IConnectMgrHost& host);
    ~TokenPages();
    TokenPages(const TokenPages&) = delete;
    TokenPages& operator=(const TokenPages&) = delete;

    // A new token manager for a new connection.
    void renew();
    // The token manager from now on, in place of the one made here (a test's
    // stand-in); the next renewal makes its own again.
    void useTokenManager(std::unique_ptr<SDIMgr> manager);
    // A new attempt (or tunnel group) starts the token dialogue afresh.
    void reset();

    // The token manager's look at a finished form (unless it reports error 98):
    // labels, message and whether the page is answered automatically.
    void processTokenPage(bool tokenError, const std::string& pageId, const std::string& pageType,
                          ConnectPromptInfo& prompt);
    // Before an answer is sent: the token manager sees the chosen group and the
    // user's token input (not for tokenPage, the automatic answer of a token page),
    // and the prompt's type becomes the last connect type. False (shown) when the
    // token input could not be processed.
    bool prepareAnswer(ConnectPromptInfo& prompt, bool tokenPage);
    // Whether the page just read is answered without the user.
    bool isAutoSubmit() const;

private:
    AttemptContext& m_context;
    IConnectMgrHost& m_host;
    std::unique_ptr<SDIMgr> m_pSDIMgr;
};
