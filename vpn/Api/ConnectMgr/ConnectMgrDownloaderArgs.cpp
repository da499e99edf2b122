#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/DownloaderArgsView.h"
#include "Api/Posture/DnldrArgsResponder.h"

// The downloader's request for its arguments comes on the agent link's thread.
// The attempt belongs to the manager's thread, which changes it without a lock;
// only while a downloader runs does that thread wait, and the reply then reads a
// view of the attempt taken as the downloader started.

void ConnectMgr::downloaderStarting()
{
    m_attempt.takePosted();
    auto view = std::make_shared<DownloaderArgsView>(m_connectIfcData, static_cast<IDnldrArgsSource&>(*this));
    std::lock_guard<std::mutex> guard(m_downloaderArgsViewLock);
    m_pDownloaderArgsView = std::move(view);
}

void ConnectMgr::downloaderEnded()
{
    std::shared_ptr<DownloaderArgsView> view;
    {
        std::lock_guard<std::mutex> guard(m_downloaderArgsViewLock);
        view.swap(m_pDownloaderArgsView);
    }
    // A reply still being built keeps its own reference.
}

std::shared_ptr<DownloaderArgsView> ConnectMgr::getDownloaderArgsView()
{
    std::lock_guard<std::mutex> guard(m_downloaderArgsViewLock);
    return m_pDownloaderArgsView;
}

long ConnectMgr::answerDnldrArgsRequest(const CIpcMessage& request, const std::shared_ptr<DownloaderArgsView>& view)
{
    if (view != nullptr)
    {
        return view->answer(request);
    }
    DnldrArgsResponder responder(m_connectIfcData, *this);
    return responder.processDnldrArgsRequest(request);
}
