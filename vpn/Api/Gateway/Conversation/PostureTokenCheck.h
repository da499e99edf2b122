#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"

class ConversationTransport;

// The posture token's check with the gateway and the posture bypass. While the
// attempt holds a posture token, its requests first poll the gateway's wait page
// with the token as a cookie ("nimbrelkit=") until the gateway answers with a
// redirect (the token is valid), the posture event fires, or the limit of the
// posture library's state passes. The poll pauses between its passes; the
// request's cancel (the abort token the conversation's requests ask) ends a pause,
// and so the poll, at once with CTRANSPORT_ERROR_USER_CANCELED. The library's
// state, flags and event are read through the attempt's locked accessors.
class PostureTokenCheck
{
public:
    // The poll's limits in milliseconds by the posture library's state (reset,
    // running, finished), and without the library interface (index 3).
    static const std::array<std::uint64_t, 4> sm_NimbrelApiStateTimeoutValues;

    explicit PostureTokenCheck(ConversationTransport& transport);

    // CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID when the limit passes; while the
    // library scans and no prompt was shown yet, 0 at once (the prompts come
    // first); CONNECTIFC_ERROR_HTTPS_NOT_ALLOWED when the gateway forbids HTTPS.
    [[nodiscard]] long checkNimbrelTokenValidity(ConnectIfcData& data, IConnectIfc::ConnectIfcState state,
                                                 bool httpNotAllowed);
    // True while the poll runs; read by the posture library's callback thread.
    bool isWaitingForNimbrelToken() const;
    // Posts the attempt's credentials to the gateway's posture bypass page; the
    // outcome is the response type (12 bypassed, 13 failed, 0 not attempted).
    [[nodiscard]] long doNimbrelBypass(ConnectIfcData& data, IConnectIfc::ConnectIfcState state);

private:
    static std::size_t waitIndexOf(ConnectIfcData::NimbrelApiStateType state);
    [[nodiscard]] long prepareTokenPoll(ConnectIfcData& data, IConnectIfc::ConnectIfcState state);
    [[nodiscard]] long pollNimbrelToken(ConnectIfcData& data, std::size_t waitIndex);

    ConversationTransport& m_transport;
    // How many of the version and marker headers the poll added (0 to 2).
    int m_tokenPollHeaders = 0;
    std::atomic<bool> m_waitingForNimbrelToken{false};
};
