#pragma once

#include <memory>
#include <mutex>

class CIpcMessage;
class DownloaderArgsView;
class IDnldrArgsSource;
class IPostureHost;

// The answers to the downloader's requests for its arguments, which come on the
// agent link's thread. The attempt belongs to the manager's thread, which
// changes it without a lock; only while a downloader runs does that thread wait,
// and a request is then answered at once from a view of the attempt taken as the
// downloader started (published around each run). At other times the request is
// answered on the manager's thread from the attempt itself.
class DnldrArgsAnswerer
{
public:
    DnldrArgsAnswerer(IPostureHost& host, IDnldrArgsSource& live);
    DnldrArgsAnswerer(const DnldrArgsAnswerer&) = delete;
    DnldrArgsAnswerer& operator=(const DnldrArgsAnswerer&) = delete;

    // Around each downloader run, on the thread that owns the attempt.
    void publishView();
    void withdrawView();
    // Any thread: answers the request from the published view; false (nothing
    // done) while none is published.
    bool answerFromView(const CIpcMessage& request, long& status);
    // The reply from the published view, or from the attempt itself (the owning
    // thread only) without one; 0 when the reply went to the agent link.
    [[nodiscard]] long processDnldrArgsRequest(const CIpcMessage& request);

private:
    std::shared_ptr<DownloaderArgsView> publishedView();

    IPostureHost& m_host;
    IDnldrArgsSource& m_live;
    // Guards m_pView only; nothing is called under it.
    std::mutex m_viewLock;
    std::shared_ptr<DownloaderArgsView> m_pView;
};
