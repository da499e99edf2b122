// Feeds the bytes a peer can send to the IPC connection's read path (over a socket
// pair, as a stream the peer then closes) and to the TLV codec. Every frame that
// arrives is read through the message classes. A TLV list that parses must
// serialize back to the same bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/IPC/CAcknowledge.h"
#include "Common/IPC/CIpcTransport.h"
#include "Common/IPC/CMessageTypeBitmapTlv.h"
#include "Common/IPC/CTLV.h"
#include "Common/IPC/CUserMessageTlv.h"
#include "Common/TLV/CCertificateInfoTlv.h"

namespace
{
class Reader : public IIpcTransportDepotCB
{
public:
    void OnIpcMessageReceived(long result, CIpcMessage* message, void*) override
    {
        if (message == nullptr)
        {
            failed = true;
            (void)result;
            return;
        }
        long rc = 0;
        CUserMessageTlv user(rc, *message);
        std::string text;
        bool translate = false;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(user.GetMessage(0, text, translate));
        CAcknowledge ack(rc, *message, message->getMessageId());
        int value = 0;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(ack.getAckValue(value));
        CIpcMessage* copy = nullptr;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(message->copyIpcMessage(copy));
        copy->destroyIpcMessage();
    }
    void OnNegotiateMessageTypesRequest(CIpcMessage& message, void*) override
    {
        long rc = 0;
        CMessageTypeBitmapTlv registration(rc, message);
        std::string name;
        unsigned bitmap = 0;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(registration.GetApplicationName(name));
        static_cast<void>(registration.GetMessageTypeBitmap(bitmap));
    }

    bool failed = false;
};

void CheckTlvRoundTrip(const std::uint8_t* data, std::size_t size)
{
    CTLV list;
    if (list.SetTLV(data, static_cast<unsigned>(size)) != 0)
    {
        if (list.GetAttributeCount() != 0)
        {
            std::abort();
        }
        return;
    }
    unsigned length = 0;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(list.GetTLV(nullptr, length));
    std::vector<unsigned char> out(length);
    // std::equal, not memcmp: an empty vector's data() may be null.
    if (list.GetTLV(out.data(), length) != 0 || !std::equal(out.begin(), out.end(), data, data + size))
    {
        std::abort();
    }
    CCertificateInfoTlv info;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(info.Deserialize(std::vector<unsigned char>(data, data + size)));
    std::string thumbprint;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(info.GetThumbprint(thumbprint));
    unsigned store = 0;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(info.GetCertStore(store));
}

void StreamThroughConnection(CExecutionContext* context, const std::uint8_t* data, std::size_t size)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    {
        return;
    }
    CAcceptedSocketInfo info;
    info.m_context = CExecutionContext::API_IPC;
    info.m_socket = pair[0];
    info.m_peerAddress.ss_family = AF_UNIX;
    Reader reader;
    long rc = 0;
    auto* connection = new CIpcTransport(rc, info, &reader, nullptr);
    if (rc == 0 && connection->initiateIpcReads() == 0)
    {
        std::size_t sent = 0;
        while (sent < size)
        {
            const ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
            {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        shutdown(pair[1], SHUT_WR);
        for (int step = 0; step < 1000 && !reader.failed; ++step)
        {
            // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
            static_cast<void>(context->WaitOnTimersAndEvents(100, false));
        }
        static_cast<void>(connection->terminateIpcConnection(false, 0));
    }
    else if (rc != 0)
    {
        close(pair[0]);
    }
    delete connection;
    close(pair[1]);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CExecutionContext* context = []
    {
        CExecutionContext* created = nullptr;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(CExecutionContext::CreateMultitonInstance(created, CExecutionContext::API_IPC));
        return created;
    }();
    CheckTlvRoundTrip(data, size);
    StreamThroughConnection(context, data, size);
    return 0;
}
