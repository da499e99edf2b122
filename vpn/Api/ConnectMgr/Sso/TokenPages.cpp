/*
 * Shows the forms and answers of the authentication dialogue to one SDIMgr: processTokenPage when
 * a form has been read, prepareAnswer before its answer goes out. The manager keeps the state
 * between the two, above all the auto-submit mark that isAutoSubmit reports after a page and
 * prepareAnswer clears. Both hand it the abort token of the attempt's current request, so that
 * cancelling the request ends a wait for a passcode.
 */
#include "Api/ConnectMgr/Sso/TokenPages.h"

#include <memory>
#include <string_view>
#include <utility>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Sso/SDIMgr.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/SecureString.h"

namespace
{
// The gateway could not parse the client's document: no token page to look at.
constexpr int kServerRequestParseError = 98;
} // namespace

TokenPages::TokenPages(AttemptContext& context, IConnectMgrHost& host)
    : m_context(context), m_host(host), m_pSDIMgr(std::make_unique<SDIMgr>(host))
{
}

// Defined here because the header only declares SDIMgr, and unique_ptr needs the complete type to
// delete it.
TokenPages::~TokenPages() = default;

// Destroys the old manager with all its state, whereas reset() keeps the object and has it start
// over.
void TokenPages::renew()
{
    m_pSDIMgr = std::make_unique<SDIMgr>(m_host);
}

// The manager must not be null: reset, isAutoSubmit and the page and answer methods use it without
// a check.
void TokenPages::useTokenManager(std::unique_ptr<SDIMgr> manager)
{
    m_pSDIMgr = std::move(manager);
}

void TokenPages::reset()
{
    m_pSDIMgr->reset(SDIMgr::RESET_ALL);
}

bool TokenPages::isAutoSubmit() const
{
    return m_pSDIMgr->isAutoSubmit();
}

void TokenPages::processTokenPage(bool tokenError, const std::string& pageId, const std::string& pageType,
                                  ConnectPromptInfo& prompt)
{
    if (prompt.getAuthenticationError() == kServerRequestParseError)
    {
        return;
    }
    // The message up to its first NUL, as the token software may rewrite it; the
    // prompt's own stays unchanged meanwhile and tells whether it did.
    SecureString<std::string> message(prompt.getMessage().c_str());
    std::string& text = message;
    PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    const PromptEntry* username = prompt.getPromptEntry(PromptEntry::Username);
    PromptEntry* password = prompt.getPromptEntry(PromptEntry::Password);
    const ConnectPromptInfo& hidden = m_context.attempt().history().hiddenPrompt();
    // The shared copy keeps the token alive for the whole call, even if the attempt moves on to
    // another request meanwhile.
    const std::shared_ptr<const CAbortToken> abort = m_context.attempt().request().shareAbortToken();
    // With a group list the chosen group tells the manager what kind of page this is; without one,
    // the page's id and type do.
    const long status =
        group != nullptr
            ? m_pSDIMgr->ProcessPromptData(tokenError, *group, username, password, text, hidden, *abort)
            : m_pSDIMgr->ProcessPromptData(tokenError, pageId, pageType, username, password, text, hidden, *abort);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SDIMgr::processPromptData", status, nullptr, "%s",
                            group != nullptr ? "Group List" : "Group URL");
        return;
    }
    // Both sides end at the first NUL, so text behind a NUL doesn't count as a rewrite. A prompt
    // with an authentication error keeps its own message.
    if (!prompt.hasAuthenticationError() && text != std::string_view(prompt.getMessage().c_str()))
    {
        prompt.setMessage(text);
    }
}

bool TokenPages::prepareAnswer(ConnectPromptInfo& prompt, bool tokenPage)
{
    if (!tokenPage)
    {
        if (const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList); group != nullptr)
        {
            // A failure here is only logged, and the answer still goes on.
            if (const long status = m_pSDIMgr->UpdateSDIState(*group); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "SDIMgr::UpdateSDIState", status, nullptr, nullptr);
            }
        }
        if (m_pSDIMgr->IsRSATokenSoftwareAvailable() && m_pSDIMgr->isSessionActive())
        {
            const std::shared_ptr<const CAbortToken> abort = m_context.attempt().request().shareAbortToken();
            if (const long status = m_pSDIMgr->ProcessInputData(prompt.getPromptEntry(DialogueTags::PasswordTag),
                                                                prompt.getPromptEntry(DialogueTags::Pin),
                                                                prompt.getPromptEntry(PromptEntry::Username), *abort);
                status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "SDIMgr::ProcessInputData", status, nullptr, nullptr);
                if (!abort->isAborted())
                {
                    // After the request's cancel, which ended the wait, the user hears
                    // nothing of it.
                    m_context.notice("Passcode processing failure.", MsgType_Info);
                }
                // Leaves before the last two steps, so the auto-submit mark and the last connect
                // type stay as they were.
                return false;
            }
        }
    }
    // A mark left standing could make isAutoSubmit true for a later page that processTokenPage
    // never shows the manager, such as one with error 98.
    m_pSDIMgr->clearAutoSubmit();
    m_context.attempt().setLastConnectType(prompt.getConnectPromptType());
    return true;
}
