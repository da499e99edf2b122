/*
 * Routes the downloader's argument requests to a published view or, without one, to a responder
 * built on the attempt's own data. The mutex covers just the pointer, so building a view and
 * answering from it happen outside the lock.
 */
#include "Api/Posture/DnldrArgsAnswerer.h"

#include <utility>

#include "Api/Posture/DnldrArgsResponder.h"
#include "Api/Posture/DownloaderArgsView.h"
#include "Api/Posture/IPostureHost.h"

DnldrArgsAnswerer::DnldrArgsAnswerer(IPostureHost& host, IDnldrArgsSource& live) : m_host(host), m_live(live) {}

void DnldrArgsAnswerer::publishView()
{
    auto view = std::make_shared<DownloaderArgsView>(m_host.data(), m_live);
    std::lock_guard<std::mutex> guard(m_viewLock);
    m_pView = std::move(view);
}

void DnldrArgsAnswerer::withdrawView()
{
    std::shared_ptr<DownloaderArgsView> view;
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        // The local outlives the guard, so if this was the last reference the view is destroyed
        // after the lock is released.
        view.swap(m_pView);
    }
    // A reply still being built keeps its own reference.
}

std::shared_ptr<DownloaderArgsView> DnldrArgsAnswerer::publishedView()
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    return m_pView;
}

bool DnldrArgsAnswerer::answerFromView(const CIpcMessage& request, long& status)
{
    // This reference keeps the view alive until the answer is done, even if withdrawView runs
    // meanwhile.
    const std::shared_ptr<DownloaderArgsView> view = publishedView();
    if (view == nullptr)
    {
        return false;
    }
    status = view->answer(request);
    return true;
}

long DnldrArgsAnswerer::processDnldrArgsRequest(const CIpcMessage& request)
{
    if (long status = 0; answerFromView(request, status))
    {
        return status;
    }
    DnldrArgsResponder responder(m_host.data(), m_live);
    return responder.processDnldrArgsRequest(request);
}
