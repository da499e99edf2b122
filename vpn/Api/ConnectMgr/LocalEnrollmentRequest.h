#pragma once

#include <atomic>
#include <memory>

#include "Api/Certificates/LocalRequest.h"

// The local certificate-authority enrollment request. Each live object counts
// itself in its manager's counter from construction to destruction, so the
// count follows the manager's request however it is made, replaced or dropped
// (also by the certificate classes that take the request by reference), and
// another thread can read "an enrollment is pending" without touching the
// request itself.
class LocalEnrollmentRequest : public LocalRequest
{
public:
    explicit LocalEnrollmentRequest(std::shared_ptr<std::atomic<int>> liveCount);
    LocalEnrollmentRequest(const LocalEnrollmentRequest&) = delete;
    LocalEnrollmentRequest& operator=(const LocalEnrollmentRequest&) = delete;
    ~LocalEnrollmentRequest() override;

private:
    std::shared_ptr<std::atomic<int>> m_pLiveCount;
};
