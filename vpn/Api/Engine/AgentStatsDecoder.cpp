/*
 * Turns the agent's state, statistics and session messages into the texts and records that
 * m_record holds for display. setStateInfo, setConnectionStatistics and setSessionInfo take the
 * shared statistics lock and then call the read helpers, which rely on it being held. A state
 * message can empty the session map, so its other values are stored after that step. The network
 * status row is shared: setSessionInfo marks quarantine there, and setStateInfo keeps that mark
 * while connected. Routes and firewall rules are read in two calls, one for the size and one for
 * the data, and their stated counts are bounded by the buffer.
 */
#include "Api/Engine/AgentStatsDecoder.h"

#include <cstring>
#include <vector>

#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiUtil.h"
#include "Common/TLV/CExtensibleStats.h"
#include "Common/TLV/CSessionInfoTlv.h"
#include "Common/TLV/CStateTlv.h"
#include "Common/TLV/CStatisticsTlv.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

// Catalogue ids of the time left until the session ends.
const char* const STR_SESSION_DISCONNECT_DAY = "%u Day";
const char* const STR_SESSION_DISCONNECT_DAYS = "%u Days";
const char* const STR_SESSION_DISCONNECT_HOUR = "%u Hour";
const char* const STR_SESSION_DISCONNECT_HOURS = "%u Hours";
const char* const STR_SESSION_DISCONNECT_MINUTE = "%u Minute";
const char* const STR_SESSION_DISCONNECT_MINUTES = "%u Minutes";
const char* const STR_SESSION_DISCONNECT_SECONDS = "Less Than 1 Minute";
// One fragment uses this form and two use the next, as in "5 Minutes Remaining" and "2 Days 3
// Hours Remaining".
const char* const STR_SESSION_DISCONNECT_REMAINING = "%s Remaining";
const char* const STR_SESSION_DISCONNECT_REMAINING_2 = "%s %s Remaining";
const char* const STR_SESSION_DISCONNECT_EXPIRING = "Session Expiring";

// A failed accessor, logged by the function that called it.
#define LOG_FAILED(importance, call, rc)                                                                               \
    VQC_LOG_RETURN_CODE((importance), (call), static_cast<unsigned>(rc), nullptr, nullptr)
// The same for a step of the operation named.
#define LOG_FAILED_AS(function, importance, call, rc)                                                                  \
    VQC_LOG_RETURN_CODE_AS((function), (importance), (call), static_cast<unsigned>(rc), nullptr, nullptr)

namespace
{
// Added to the mode bits by readSessionModes when the separate always-on attribute is on, so that
// setClientOperatingMode can derive its three rows from one value.
constexpr unsigned int kOperatingModeAlwaysOn = 0x10;
// A time fragment keeps at most this many characters.
constexpr std::size_t kFragmentLength = 19;

// Pairs a counter in the agent's statistics with the label it is stored under. The label is a
// reference, so filling the table copies no string during static initialization; the strings are
// first read when setIndividualStats runs.
struct CounterKey
{
    StatType type;
    const std::string& label;
};

// The twenty counters, in the order they are stored.
const CounterKey kCounters[] = {
    {STAT_BYTES_SENT, VPNStats::BytesSent},
    {STAT_BYTES_RECEIVED, VPNStats::BytesReceived},
    {STAT_PACKETS_SENT, VPNStats::PacketsSent},
    {STAT_PACKETS_RECEIVED, VPNStats::PacketsReceived},
    {STAT_CONTROL_BYTES_SENT, VPNStats::ControlBytesSent},
    {STAT_CONTROL_BYTES_RECEIVED, VPNStats::ControlBytesReceived},
    {STAT_CONTROL_PACKETS_SENT, VPNStats::ControlPacketsSent},
    {STAT_CONTROL_PACKETS_RECEIVED, VPNStats::ControlPacketsReceived},
    {STAT_ENCRYPTED_BYTES_SENT, VPNStats::EncryptedBytesSent},
    {STAT_ENCRYPTED_BYTES_RECEIVED, VPNStats::EncryptedBytesReceived},
    {STAT_ENCRYPTED_PACKETS_SENT, VPNStats::EncryptedPacketsSent},
    {STAT_ENCRYPTED_PACKETS_RECEIVED, VPNStats::EncryptedPacketsReceived},
    {STAT_COMPRESSED_BYTES_SENT, VPNStats::CompressedBytesSent},
    {STAT_COMPRESSED_BYTES_RECEIVED, VPNStats::CompressedBytesReceived},
    {STAT_COMPRESSED_PACKETS_SENT, VPNStats::CompressedPacketsSent},
    {STAT_COMPRESSED_PACKETS_RECEIVED, VPNStats::CompressedPacketsReceived},
    {STAT_INBOUND_DISCARDED, VPNStats::InboundDiscarded},
    {STAT_OUTBOUND_DISCARDED, VPNStats::OutboundDiscarded},
    {STAT_INBOUND_BYPASSED, VPNStats::InboundBypassed},
    {STAT_OUTBOUND_BYPASSED, VPNStats::OutboundBypassed},
};

std::string catalogText(const char* id)
{
    std::string text;
    MsgCatalog::getMessage(id, text);
    return text;
}

// "hh:mm:ss", or "dd:hh:mm:ss" from one day on.
std::string connectedTime(std::uint64_t seconds)
{
    // This is the total number of hours, not the rest after whole days, so the test against 24
    // picks the format. 3725 seconds give "01:02:05"; 90061 seconds are 25 hours, 1 minute and 1
    // second and give "01:01:01:01".
    const unsigned int hours = static_cast<unsigned int>(seconds / 3600);
    const unsigned int minutes = static_cast<unsigned int>((seconds % 3600) / 60);
    const unsigned int secs = static_cast<unsigned int>(seconds % 60);
    if (hours < 24)
    {
        return ApiUtil::format("%02u:%02u:%02u", hours, minutes, secs);
    }
    return ApiUtil::format("%02u:%02u:%02u:%02u", hours / 24, hours % 24, minutes, secs);
}

// The catalogue's singular or plural text for n with the number in place of
// "%u". The translated text is not used as a printf format, so a translation
// cannot make the call read arguments that were never passed.
std::string timeFragment(const char* singular, const char* plural, unsigned int n)
{
    std::string text;
    MsgCatalog::getMessage(singular, plural, n, text);
    const std::string::size_type at = text.find("%u");
    if (at != std::string::npos)
    {
        text.replace(at, 2, std::to_string(n));
    }
    // The cut comes after the number is inserted, so its digits count towards the limit. A text
    // without "%u" is kept without a number and is cut in the same way.
    if (text.length() > kFragmentLength)
    {
        text.resize(kFragmentLength);
    }
    return text;
}

// Shows the largest unit that is not zero and, for days and hours, the next smaller one if it is
// not zero either; the rest is dropped, not rounded. 93784 seconds are 1 day, 2 hours, 3 minutes
// and 4 seconds and give "1 Day 2 Hours Remaining". 86460 seconds give "1 Day Remaining", because
// the hours are zero and the minute is not considered. 45 seconds give "Less Than 1 Minute
// Remaining".
std::string sessionDisconnectText(std::uint64_t remaining)
{
    const unsigned int days = static_cast<unsigned int>(remaining / 86400);
    const unsigned int hours = static_cast<unsigned int>((remaining % 86400) / 3600);
    const unsigned int minutes = static_cast<unsigned int>((remaining % 3600) / 60);
    const unsigned int seconds = static_cast<unsigned int>(remaining % 60);

    std::vector<std::string> fragments;
    if (days > 0)
    {
        fragments.push_back(timeFragment(STR_SESSION_DISCONNECT_DAY, STR_SESSION_DISCONNECT_DAYS, days));
        if (hours > 0)
        {
            fragments.push_back(timeFragment(STR_SESSION_DISCONNECT_HOUR, STR_SESSION_DISCONNECT_HOURS, hours));
        }
    }
    else if (hours > 0)
    {
        fragments.push_back(timeFragment(STR_SESSION_DISCONNECT_HOUR, STR_SESSION_DISCONNECT_HOURS, hours));
        if (minutes > 0)
        {
            fragments.push_back(timeFragment(STR_SESSION_DISCONNECT_MINUTE, STR_SESSION_DISCONNECT_MINUTES, minutes));
        }
    }
    else if (minutes > 0)
    {
        fragments.push_back(timeFragment(STR_SESSION_DISCONNECT_MINUTE, STR_SESSION_DISCONNECT_MINUTES, minutes));
    }
    else if (seconds > 0)
    {
        fragments.push_back(catalogText(STR_SESSION_DISCONNECT_SECONDS));
    }

    // No fragment was made because all four parts are zero: the time is up, and the text stands
    // alone without "Remaining".
    if (fragments.empty())
    {
        return catalogText(STR_SESSION_DISCONNECT_EXPIRING);
    }
    // The chosen text must have as many "%s" places as there are fragments. The branches above add
    // at most two.
    MsgWithArg message(fragments.size() == 1 ? STR_SESSION_DISCONNECT_REMAINING : STR_SESSION_DISCONNECT_REMAINING_2);
    for (const std::string& fragment : fragments)
    {
        message.addArgument(fragment);
    }
    std::string text;
    MsgCatalog::getMessage(message, text, true);
    return text;
}

// Gives the English label, which readTunnelingModes passes on for translation. The mode comes from
// a message, so it may match none of the enumerators; such a value leaves the switch and gives
// "Undefined".
const char* tunnelingModeText(TUNNELING_MODE mode)
{
    switch (mode)
    {
    case TUNNELING_MODE_TUNNEL_ALL:
        return "Tunnel All Traffic";
    case TUNNELING_MODE_SPLIT_INCLUDE:
        return "Split Include";
    case TUNNELING_MODE_SPLIT_EXCLUDE:
        return "Split Exclude";
    case TUNNELING_MODE_APPLICATION_TUNNEL:
        return "Application Tunnel";
    case TUNNELING_MODE_DROP_ALL:
        return "Drop All Traffic";
    case TUNNELING_MODE_BYPASS_ALL:
        return "Bypass All Traffic";
    case TUNNELING_MODE_NOT_APPLICABLE:
        return "N/A";
    }
    return "Undefined";
}

// A buffer for the records a reader hands out, aligned for any of them.
class RecordBuffer
{
public:
    // Storage is made of 32-bit words: the size rounded up to whole words plus one spare. A size
    // of 10 gives 4 words, or 16 bytes, and a size of 0 still gives one word, so the data pointer
    // is usable. The words start at zero, so bytes the reader leaves unwritten read as zero.
    // m_size keeps the size asked for, without the padding.
    explicit RecordBuffer(unsigned int size) : m_words((size + 3) / 4 + 1), m_size(size) {}
    // The pointer looks into this buffer and is valid only as long as the buffer lives, so callers
    // copy what they keep into their own records.
    template <typename T> T* as() { return reinterpret_cast<T*>(m_words.data()); }
    // Returned by reference because the reader takes the size as an in-out argument. Whatever it
    // leaves here is the bound that recordCount uses.
    unsigned int& size() { return m_size; }

    // How many records of the status buffer may be read: the count it states,
    // bounded by what the buffer holds.
    template <typename Status, typename Record>
    std::size_t recordCount(std::size_t headerSize, const char* function, unsigned line)
    {
        const std::size_t stated = as<Status>()->count;
        // The size test keeps the unsigned subtraction from wrapping when the buffer is no longer
        // than its header. With an 8-byte header, 16-byte records and a size of 50, (50 - 8) / 16
        // lets 2 records be read; a stated count of 5 is then cut to 2, while a stated count of 1
        // stays 1.
        const std::size_t fits = m_size > headerSize ? (m_size - headerSize) / sizeof(Record) : 0;
        if (stated > fits)
        {
            // The function and line are the caller's, so the log entry shows which list was cut
            // short.
            CAppLog::LogDebugMessage(function, VQC_LOG_FILE, line, 'E',
                                     "record count %zu exceeds the %zu records the buffer holds; the rest is ignored",
                                     stated, fits);
            return fits;
        }
        return stated;
    }

private:
    std::vector<std::uint32_t> m_words;
    unsigned int m_size;
};

// Asks a reader for the size, then fills a buffer. Null when there are no
// records or the reads failed (logged, except a missing attribute).
template <typename Status, typename Reader>
std::unique_ptr<RecordBuffer> readRecords(Reader reader, const char* readerName, const char* function)
{
    unsigned int size = 0;
    // The first call passes no buffer and a size of zero. When there are records it is expected to
    // fail with TLV_ERROR_INSUFFICIENT_BUFFER and to leave the needed size in size. Any other
    // status ends the read here, and success counts as having no records.
    long rc = reader(nullptr, size);
    if (rc != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        if (rc != 0 && rc != TLV_ERROR_NO_ATTRIBUTE)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', readerName, static_cast<unsigned>(rc), nullptr, nullptr);
        }
        return nullptr;
    }
    auto buffer = std::make_unique<RecordBuffer>(size);
    // The second call fills the buffer. Here a missing attribute is logged too, since the first
    // call has just found the records. On failure the buffer is dropped, so a caller never sees
    // one that was partly filled.
    rc = reader(buffer->as<Status>(), buffer->size());
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', readerName, static_cast<unsigned>(rc), nullptr, nullptr);
        return nullptr;
    }
    return buffer;
}

// The text of a fixed-size field up to its NUL; a field that lacks one is cut
// at its end and reported.
std::string boundedText(const char* field, std::size_t size, const char* function, unsigned line)
{
    // strnlen does not look beyond the field, so a length equal to the size means that no NUL was
    // found. A 4-byte field holding "ab", a NUL and one more byte gives "ab"; one holding "abcd"
    // gives all four characters and a warning.
    const std::size_t length = strnlen(field, size);
    if (length == size)
    {
        CAppLog::LogDebugMessage(function, VQC_LOG_FILE, line, 'W',
                                 "text field of %zu bytes is not terminated; cut at its end", size);
    }
    return std::string(field, length);
}

// The text of a route's address, false when no address can be built from it.
bool routeAddress(const ROUTE& route, std::string& text)
{
    long rc = 0;
    // The constructor reports through rc whether the bytes made an address. Kind 1 reads 16 bytes,
    // the length of an IPv6 address, and any other kind reads 4, as for IPv4. text is written only
    // on success.
    const CIPAddr address(rc, route.address, route.addressKind == 1 ? 16u : 4u);
    if (rc != 0)
    {
        return false;
    }
    text = address.getIPAddrStr();
    return true;
}
} // namespace

// Stores the state message in the record and hands the decoded states to the caller. The four
// session and management outputs get their disconnected defaults before the null check, so they
// are defined even when there is no message; the three network outputs are written only when there
// is one. The result comes from readTunnels, so a failed read of the session state or a network
// value is logged but does not itself make the result false.
bool AgentStatsDecoder::setStateInfo(CStateTlv* message, STATE& state, VPNCON_SUBSTATE& subState, STATE& mgmtState,
                                     VPNCON_SUBSTATE& mgmtSubState, NETENV_STATE& netEnv, NETCTRL_STATE& netCtrl,
                                     NETWORK_TYPE& netType)
{
    CAutoLock lock(VPNStatsBase::sm_statsLock);
    state = STATE_DISCONNECTED;
    subState = VPNCON_SUBSTATE_NORMAL;
    mgmtState = STATE_DISCONNECTED;
    mgmtSubState = VPNCON_SUBSTATE_NORMAL;
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL input parameter");
        return false;
    }
    // This has to come first: it may empty the session map, which would wipe any row stored before
    // it. The state text below also needs the session and network states that these two calls
    // deliver.
    const unsigned int tunnelCount = readSessionState(*message, state, subState);
    readNetworkStates(*message, netEnv, netCtrl, netType);

    m_record.setStateText(StateTexts::getStateText(StateTexts::convertToVPNState(state),
                                                   StateTexts::convertToVPNSubState(subState), netEnv, std::string()));
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::State, m_record.getStateText());

    const auto networkStatus = m_record.getSessionStatsMap().find(VPNStats::NetworkStatus);
    const bool quarantineShown = networkStatus != m_record.getSessionStatsMap().end() &&
                                 networkStatus->second == StateTexts::getQuarantinedStatusText();
    // The quarantine mark comes from setSessionInfo, and the network states read here do not
    // express it. Without this test the next state message of a connected, quarantined session
    // would replace it with the plain network text. In any other state the row is overwritten, and
    // the mark returns only with new session information.
    if (!(state == STATE_CONNECTED && quarantineShown))
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::NetworkStatus,
                              StateTexts::getNetworkStatusSimpleText(netEnv, netCtrl));
    }
    readWurv(*message);
    return readTunnels(*message, tunnelCount);
}

// Returns the number of tunnels to read. If the session state cannot be read, the caller's
// defaults stay and the result is 0, so readTunnels just empties the protocol list. A failed
// sub-state or tunnel count is logged and the rest of the message is still used.
unsigned int AgentStatsDecoder::readSessionState(CStateTlv& message, STATE& state, VPNCON_SUBSTATE& subState)
{
    STATE sessionState = STATE_DISCONNECTED;
    long rc = message.getSessionState(sessionState);
    if (rc != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getSessionState", rc);
        return 0;
    }
    // A new connection starts with an empty session map, so rows of the previous session do not
    // show through. The test uses the state the session itself reports, before the aggregate can
    // replace it, so a connected session whose tunnels are connecting again keeps its rows.
    if (sessionState == STATE_CONNECTING)
    {
        m_record.getSessionStatsMap().clear();
    }
    VPNCON_SUBSTATE sessionSubState = VPNCON_SUBSTATE_NORMAL;
    rc = message.getSessionSubState(sessionSubState);
    if (rc != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getSessionSubState", rc);
    }
    STATE aggregate = STATE_DISCONNECTED;
    rc = message.getAggregateTunnelState(aggregate);
    // A connected session whose tunnels are in some other state is shown in the tunnels' state:
    // session connected with aggregate connecting gives connecting. A disconnected aggregate does
    // not override the session. The sub-state described the replaced state, so it goes back to
    // normal. A failed aggregate read leaves the session state as it is, without a log entry.
    if (sessionState == STATE_CONNECTED && rc == 0 && aggregate != STATE_CONNECTED && aggregate != STATE_DISCONNECTED)
    {
        sessionState = aggregate;
        sessionSubState = VPNCON_SUBSTATE_NORMAL;
    }
    state = sessionState;
    subState = sessionSubState;
    unsigned int tunnelCount = 0;
    rc = message.getTunnelCount(tunnelCount);
    if (rc != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getTunnelCount", rc);
        tunnelCount = 0;
    }
    return tunnelCount;
}

// Reads three independent values; a failure in one does not stop the others. Each fallback is set
// before the read and again after a failure, so nothing an accessor may have written before
// failing is used. The fallbacks are an accessible network, available control and an undefined
// type.
void AgentStatsDecoder::readNetworkStates(CStateTlv& message, NETENV_STATE& netEnv, NETCTRL_STATE& netCtrl,
                                          NETWORK_TYPE& netType)
{
    long rc = 0;
    netEnv = NETENV_NETWORK_ACCESSIBLE;
    if ((rc = message.getNetEnvState(netEnv)) != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getNetEnvState", rc);
        netEnv = NETENV_NETWORK_ACCESSIBLE;
    }
    netCtrl = NETCTRL_AVAILABLE;
    if ((rc = message.getNetCtrlState(netCtrl)) != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getNetCtrlState", rc);
        netCtrl = NETCTRL_AVAILABLE;
    }
    netType = NETWORK_UNDEFINED;
    if ((rc = message.getNetType(netType)) != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getNetType", rc);
        netType = NETWORK_UNDEFINED;
    }
}

void AgentStatsDecoder::readWurv(CStateTlv& message)
{
    // A message without the field leaves the zero value, which shows as not applied.
    WURV_STATUS wurvStatus{};
    static_cast<void>(message.GetWURVStatus(wurvStatus));
    // Only the two named values have labels of their own; every other value, including one this
    // code does not know, shows as unconfirmed.
    const std::string& wurvLabel = wurvStatus == WURV_STATUS_ENABLED    ? VPNStats::Enabled
                                   : wurvStatus == WURV_STATUS_DISABLED ? VPNStats::Disabled
                                                                        : VPNStats::Unconfirmed;
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::WURVStatus, VPNStats::getTranslatedLabel(wurvLabel));
    std::string wurvHost;
    long rc = message.GetWURVHostAddr(wurvHost);
    // A missing host is worth a warning only when the status says enabled. In the other cases the
    // failure is passed over and the row below shows that no host is available.
    if (rc != 0 && wurvStatus == WURV_STATUS_ENABLED)
    {
        LOG_FAILED_AS("setStateInfo", 'W', "CStateTlv::GetWURVHostAddr", rc);
    }
    // The row is written for every message, so a host from an earlier one does not remain when
    // this one has none.
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::WURVHost,
                          wurvHost.empty() ? VPNStatsBase::NotAvailable : wurvHost);
}

bool AgentStatsDecoder::readTunnels(CStateTlv& message, unsigned int tunnelCount)
{
    // The list is rebuilt from each state message, and a count of zero leaves it empty.
    m_record.clearProtocolInfo();
    bool lastTunnelAdded = true;
    unsigned int activeIndex = 0;
    long rc = 0;
    // The index is asked for only when there are tunnels. It starts at 0, which stands for the
    // first tunnel. A failed read is logged and the tunnels are still listed.
    if (tunnelCount > 0 && (rc = message.getActiveTunnelIndex(activeIndex)) != 0)
    {
        LOG_FAILED_AS("setStateInfo", 'E', "CStateTlv::getActiveTunnelIndex", rc);
    }
    for (unsigned int index = 0; index < tunnelCount; ++index)
    {
        STATE tunnelState = STATE_DISCONNECTED;
        ProtocolVersion version = PROTOCOL_VERSION_UNKNOWN;
        ProtocolCipher cipher = PROTOCOL_CIPHER_UNKNOWN;
        COMPR_ALGORITHM compression = COMPR_NONE;
        const char* failed = nullptr;
        // The chain stops at the first accessor that fails, so rc and failed describe the same
        // call. A tunnel is added only when all four values were read; there are no partial
        // entries.
        if ((rc = message.getTunnelState(index, tunnelState)) != 0)
        {
            failed = "CStateTlv::getTunnelState";
        }
        else if ((rc = message.getTunnelProtocolVersion(index, version)) != 0)
        {
            failed = "CStateTlv::getTunnelProtocolVersion";
        }
        else if ((rc = message.getTunnelProtocolCipher(index, cipher)) != 0)
        {
            failed = "CStateTlv::getTunnelProtocolCipher";
        }
        else if ((rc = message.getTunnelComprAlgorithm(index, compression)) != 0)
        {
            failed = "CStateTlv::getTunnelComprAlgorithm";
        }
        if (failed != nullptr)
        {
            LOG_FAILED_AS("setStateInfo", 'E', failed, rc);
            // The result follows the last tunnel tried, not all of them. If tunnel 0 fails with a
            // decoding error and tunnel 1 is read, the result is true; if tunnel 0 is read and
            // tunnel 1 has no attribute, it is false. Without any tunnels it is true.
            lastTunnelAdded = false;
            if (rc == TLV_ERROR_NO_ATTRIBUTE)
            {
                // Occurrences are read by position: no later tunnel can be read
                // either, so an announced count is not walked to its end.
                break;
            }
            // Other errors concern this tunnel alone, so the next one is still tried.
            continue;
        }
        m_record.addProtocolInfo(
            std::make_unique<ProtocolInfo>(tunnelState, version, cipher, compression, index == activeIndex));
        lastTunnelAdded = true;
    }
    return lastTunnelAdded;
}

// Unpacks the message into a statistics container and stores its figures. If the container cannot
// be built, the message is null or the unpacking fails, the method returns before anything is
// stored and the previous figures stay.
void AgentStatsDecoder::setConnectionStatistics(CStatisticsTlv* message)
{
    CAutoLock lock(VPNStatsBase::sm_statsLock);
    long rc = 0;
    CExtensibleStats stats(rc);
    if (rc != 0)
    {
        LOG_FAILED('E', "CExtensibleStats stats", rc);
        return;
    }
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL input parameter");
        return;
    }
    rc = message->GetStatisticsInfo(stats);
    if (rc != 0)
    {
        LOG_FAILED('E', "CStatisticsTLV::GetStatisticsInfo", rc);
        return;
    }
    setIndividualStats(&stats);
}

// Formats the connected time, the time left and the twenty counters. Both a received message and
// ClearConnectionStatistics come through here, so real and cleared figures have the same form. It
// takes no lock of its own; setConnectionStatistics already holds it when it calls.
void AgentStatsDecoder::setIndividualStats(CExtensibleStats* stats)
{
    if (stats == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL input parameter");
        return;
    }
    m_record.setStatValue(
        VPNStats::TimeConnected,
        connectedTime(stats->getStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_TIME_CONNECTED)));
    // Presence is tested separately because a time left of zero has a meaning of its own: it shows
    // "Session Expiring", while a session without such a limit gets the translated text for none.
    if (stats->ContainsStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL, STAT_SESSION_DISCONNECT))
    {
        m_record.setStatValue(VPNStats::SessionDisconnect,
                              sessionDisconnectText(stats->getStat(STAT_CATEGORY_USER_VISIBLE, STAT_SUBCATEGORY_TOTAL,
                                                                   STAT_SESSION_DISCONNECT)));
    }
    else
    {
        m_record.setStatValue(VPNStats::SessionDisconnect,
                              UITranslator::Translate(UITranslator::SessionDisconnectNone));
    }
    for (const CounterKey& counter : kCounters)
    {
        const unsigned long long value = stats->getStat(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, counter.type);
        m_record.setStatValue(counter.label, ApiUtil::format("%llu", value));
    }
}

// Sends an empty container through the normal formatting, so the statistics rows are rewritten
// rather than removed. The result is false, with nothing changed, when the container cannot be
// built.
bool AgentStatsDecoder::ClearConnectionStatistics()
{
    long rc = 0;
    CExtensibleStats empty(rc);
    if (rc != 0)
    {
        LOG_FAILED('E', "CExtensibleStats", rc);
        return false;
    }
    setIndividualStats(&empty);
    return true;
}

bool AgentStatsDecoder::ClearVPNSessionStats()
{
    // The statistics go first; if they cannot be cleared, the session rows, tunnels, routes and
    // firewall rules below are left untouched too.
    if (!ClearConnectionStatistics())
    {
        VQC_LOG_DEBUG('W', "Failed to clear VPN session statistics");
        return false;
    }
    // These rows stay in the map with the text for an unavailable value. Rows not listed here,
    // such as State and NetworkStatus, keep what they hold. A new session row that should be reset
    // along with these has to be added to this list.
    for (const std::string* label :
         {&VPNStats::TunnelingMode, &VPNStats::TunnelingModeV6, &VPNStats::DynamicTunnelExclusion,
          &VPNStats::DynamicTunnelInclusion, &VPNStats::ClientAddress, &VPNStats::ClientAddressV6,
          &VPNStats::ServerAddress, &VPNStats::ProxyAddress, &VPNStats::ProxyHostName, &VPNStats::ProxyPort,
          &VPNStats::AdministrativeDomain, &VPNStats::ProfileName, &VPNStats::WURVStatus, &VPNStats::WURVHost})
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), *label, VPNStatsBase::NotAvailable);
    }
    m_record.clearProtocolInfo();
    // The protocol list is not left empty: it gets one entry for a disconnected tunnel with
    // unknown version and cipher and no compression, marked as the active one.
    m_record.addProtocolInfo(std::make_unique<ProtocolInfo>(STATE_DISCONNECTED, PROTOCOL_VERSION_UNKNOWN,
                                                            PROTOCOL_CIPHER_UNKNOWN, COMPR_NONE, true));
    m_record.clearSecureRoutes();
    m_record.clearNonSecureRoutes();
    m_record.clearFirewallInfo();
    return true;
}

// Reads one kind of route, secure or non-secure, for IPv4 and then IPv6: first the static routes,
// then the dynamic ones, then the applied count. setSessionInfo calls it once for each kind.
void AgentStatsDecoder::readRoutes(CSessionInfoTlv& message, bool secure)
{
    const char* staticName = secure ? "CSessionInfoTlv::GetSecureRoutes" : "CSessionInfoTlv::GetNonsecureRoutes";
    const char* dynamicName =
        secure ? "CSessionInfoTlv::GetDynamicSecureRoutes" : "CSessionInfoTlv::GetDynamicNonsecureRoutes";
    const char* countName =
        secure ? "CSessionInfoTlv::GetAppliedSecureRouteCount" : "CSessionInfoTlv::GetAppliedNonsecureRouteCount";

    // Only the list about to be read is emptied. Clearing both would make the second call from
    // setSessionInfo discard the routes of the first.
    if (secure)
    {
        m_record.clearSecureRoutes();
    }
    else
    {
        m_record.clearNonSecureRoutes();
    }

    for (const ADDR_FAMILY family : {ADDR_FAMILY_IPV4, ADDR_FAMILY_IPV6})
    {
        // The lambda ties the family and the kind of route to the accessor, so readRecords can
        // make both of its calls without knowing either.
        auto staticRoutes = readRecords<ROUTES_STATUS>(
            [&](ROUTES_STATUS* buffer, unsigned int& size) {
                return secure ? message.GetSecureRoutes(family, buffer, size)
                              : message.GetNonsecureRoutes(family, buffer, size);
            },
            staticName, __func__);
        if (staticRoutes)
        {
            const std::size_t count =
                staticRoutes->recordCount<ROUTES_STATUS, ROUTE>(offsetof(ROUTES_STATUS, routes), __func__, __LINE__);
            for (std::size_t i = 0; i < count; ++i)
            {
                const ROUTE& route = staticRoutes->as<ROUTES_STATUS>()->routes[i];
                std::string network;
                // An address that cannot be built ends this list: the routes before it stay and
                // those after it are skipped. The dynamic routes, the applied count and the other
                // family are still read.
                if (!routeAddress(route, network))
                {
                    VQC_LOG_DEBUG('E', "CIPAddr");
                    break;
                }
                std::string subnet = std::to_string(route.prefixLength);
                m_record.addRoute(secure, std::make_unique<RouteInfo>(network, subnet));
            }
        }

        auto dynamicRoutes = readRecords<DYN_ROUTES_STATUS>(
            [&](DYN_ROUTES_STATUS* buffer, unsigned int& size)
            {
                return secure ? message.GetDynamicSecureRoutes(family, buffer, size)
                              : message.GetDynamicNonsecureRoutes(family, buffer, size);
            },
            dynamicName, __func__);
        if (dynamicRoutes)
        {
            const std::size_t count = dynamicRoutes->recordCount<DYN_ROUTES_STATUS, DYN_ROUTE>(
                offsetof(DYN_ROUTES_STATUS, routes), __func__, __LINE__);
            for (std::size_t i = 0; i < count; ++i)
            {
                const DYN_ROUTE& route = dynamicRoutes->as<DYN_ROUTES_STATUS>()->routes[i];
                std::string network;
                if (!routeAddress(route.route, network))
                {
                    VQC_LOG_DEBUG('E', "CIPAddr");
                    break;
                }
                std::string subnet = std::to_string(route.route.prefixLength);
                // The host names lie in a fixed-size field of the record, so they are read with a
                // bound and not as a C string, which could run on into the next record.
                std::string hostNames = boundedText(route.hostNames, sizeof(route.hostNames), __func__, __LINE__);
                m_record.addRoute(secure, std::make_unique<RouteInfo>(network, subnet, hostNames));
            }
        }

        unsigned short count = 0;
        const long rc = secure ? message.GetAppliedSecureRouteCount(family, count)
                               : message.GetAppliedNonsecureRouteCount(family, count);
        // Stored before the status is looked at and starting from zero, so a message without a
        // count does not leave the one of an earlier session. Index 0 is IPv4 and index 1 is IPv6.
        // A missing attribute is normal and is not logged.
        m_record.setAppliedRouteCount(secure, family == ADDR_FAMILY_IPV4 ? 0U : 1U, count);
        if (rc != 0 && rc != TLV_ERROR_NO_ATTRIBUTE)
        {
            LOG_FAILED('E', countName, rc);
        }
    }
}

// Stores what the agent reports about the session. The parts are read one after another and
// independently, so a failure in one does not keep the others from being stored. A null message
// changes nothing.
void AgentStatsDecoder::setSessionInfo(CSessionInfoTlv* message)
{
    CAutoLock lock(VPNStatsBase::sm_statsLock);
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL input parameter");
        return;
    }
    m_record.setHasSessionInfo();
    // The text is the one setStateInfo last put in the record; the session message is not asked
    // for a state.
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::State, m_record.getStateText());
    readSessionAddresses(*message);
    readTunnelingModes(*message);
    readRoutes(*message, true);
    readRoutes(*message, false);
    readFirewallRules(*message);
    readSessionModes(*message);

    std::string text;
    QUARANTINE_STATE quarantine = QUARANTINE_STATE_NONE;
    // Only quarantine is written here. For any other value the row is left alone, because its
    // normal text comes from setStateInfo, which also keeps this mark while the session stays
    // connected.
    if (message->GetQuarantineState(quarantine) == 0 && quarantine == QUARANTINE_STATE_QUARANTINED)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::NetworkStatus,
                              StateTexts::getQuarantinedStatusText());
    }
    // The same string serves all the reads that follow, so each value is stored only after its own
    // accessor succeeded; otherwise a row could receive the text of the field before it. The
    // administrative domain is translated, while the user message and the profile name are stored
    // as received.
    if (message->GetDAPUserMessage(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::DAPMessage, text);
    }
    if (message->GetAdministrativeDomain(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::AdministrativeDomain,
                              VPNStats::getTranslatedLabel(text));
    }
    if (message->GetProfileName(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ProfileName, text);
    }
}

// Stores each address, name or port whose read succeeds and leaves the row as it was otherwise.
// The server's address and host name are expected in every session message, so their absence is
// logged as an error; client and proxy values may be missing without a log entry.
void AgentStatsDecoder::readSessionAddresses(CSessionInfoTlv& message)
{
    std::string text;
    if (message.getClientIPv4Addr(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ClientAddress, text);
    }
    if (message.getClientIPv6Addr(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ClientAddressV6, text);
    }
    long rc = message.getSGAddr(text);
    if (rc == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ServerAddress, text);
    }
    else
    {
        VQC_LOG_RETURN_CODE_AS("setSessionInfo", 'E', "CSessionInfoTLV::getSGAddr", static_cast<unsigned>(rc),
                               "Server IP address not available", nullptr);
    }
    rc = message.getSGHostName(text);
    if (rc == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ServerHostName, text);
    }
    else
    {
        VQC_LOG_RETURN_CODE_AS("setSessionInfo", 'E', "CSessionInfoTLV::getSGHostName", static_cast<unsigned>(rc),
                               "Server host name not available", nullptr);
    }
    if (message.getProxyIPAddr(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ProxyAddress, text);
    }
    if (message.getProxyHostName(text) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ProxyHostName, text);
    }
    unsigned short port = 0;
    if (message.getProxyPort(port) == 0)
    {
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::ProxyPort, std::to_string(port));
    }
}

void AgentStatsDecoder::readTunnelingModes(CSessionInfoTlv& message)
{
    std::string text;
    for (const auto& [kind, label] : {std::pair{DYN_SPLIT_TUN_EXCLUDE, &VPNStats::DynamicTunnelExclusion},
                                      std::pair{DYN_SPLIT_TUN_INCLUDE, &VPNStats::DynamicTunnelInclusion}})
    {
        // Unlike the address rows, these are written even when the read fails: the translated text
        // for none then replaces any earlier domain list.
        const bool read = message.GetDynamicSplitTunDomains(kind, text) == 0;
        m_record.setStatValue(m_record.getSessionStatsMap(), *label,
                              read ? text : UITranslator::Translate(UITranslator::None));
    }
    for (const auto& [family, label] : {std::pair{ADDR_FAMILY_IPV4, &VPNStats::TunnelingMode},
                                        std::pair{ADDR_FAMILY_IPV6, &VPNStats::TunnelingModeV6}})
    {
        TUNNELING_MODE mode = TUNNELING_MODE_TUNNEL_ALL;
        // A mode that cannot be read is logged and its row keeps the earlier value. The initial
        // tunnel-all value is never shown in that case, because the row is written only on
        // success.
        if (long rc = message.GetTunnelingMode(family, mode); rc == 0)
        {
            m_record.setStatValue(m_record.getSessionStatsMap(), *label,
                                  VPNStats::getTranslatedLabel(tunnelingModeText(mode)));
        }
        else
        {
            LOG_FAILED_AS("setSessionInfo", 'E', "CSessionInfoTlv::GetTunnelingMode", rc);
        }
    }
}

// Replaces the firewall rules with those of the message. The list is emptied before the read, so
// it ends up empty when the message has no rules or they cannot be read.
void AgentStatsDecoder::readFirewallRules(CSessionInfoTlv& message)
{
    m_record.clearFirewallInfo();
    auto rules = readRecords<FW_RULES_STATUS>([&](FW_RULES_STATUS* buffer, unsigned int& size)
                                              { return message.GetFwRules(buffer, size); },
                                              "CSessionInfoTlv::GetFwRules", "setSessionInfo");
    if (!rules)
    {
        return;
    }
    const std::size_t count =
        rules->recordCount<FW_RULES_STATUS, FW_RULE>(offsetof(FW_RULES_STATUS, rules), "setSessionInfo", __LINE__);
    for (std::size_t i = 0; i < count; ++i)
    {
        const FW_RULE& rule = rules->as<FW_RULES_STATUS>()->rules[i];
        // The record takes ownership of a new object for each rule. The destination is text in a
        // fixed-size field and is bounded like the host names of a route; the other fields are
        // passed on as they are.
        m_record.addFirewallInfo(std::make_unique<FirewallInfo>(
            rule.fwInterface, rule.permission, rule.protocol, rule.srcPortFirst, rule.srcPortLast, rule.dstPortFirst,
            rule.dstPortLast, boundedText(rule.destination, sizeof(rule.destination), "setSessionInfo", __LINE__),
            rule.destinationPrefixLength));
    }
}

// Combines two attributes into one set of mode bits. A missing operating mode counts as no bits
// set, while any other failure ends the method with the three mode rows unchanged.
void AgentStatsDecoder::readSessionModes(CSessionInfoTlv& message)
{
    unsigned int modeBits = 0;
    long rc = message.GetClientOperatingMode(modeBits);
    if (rc != 0 && rc != TLV_ERROR_NO_ATTRIBUTE)
    {
        LOG_FAILED_AS("setSessionInfo", 'E', "CSessionInfoTlv::GetClientOperatingMode", rc);
        return;
    }
    ALWAYS_ON_VPN alwaysOn = ALWAYS_ON_VPN_OFF;
    rc = message.GetAlwaysOnVPN(alwaysOn);
    // The rows are written only when the always-on attribute was read; without it they keep their
    // values, even if mode bits arrived. With just the FIPS bit in the mode and always-on set, the
    // FIPS and always-on rows show enabled and trusted network detection shows disabled.
    if (rc == 0)
    {
        if (alwaysOn == ALWAYS_ON_VPN_ON)
        {
            modeBits |= kOperatingModeAlwaysOn;
        }
        setClientOperatingMode(modeBits);
    }
    else if (rc != TLV_ERROR_NO_ATTRIBUTE)
    {
        LOG_FAILED_AS("setSessionInfo", 'E', "CSessionInfoTlv::GetAlwaysOnVPN", rc);
    }
}

// Writes all three rows on each call, so a bit that is not set shows as disabled instead of
// keeping an earlier value.
void AgentStatsDecoder::setClientOperatingMode(unsigned int modeBits)
{
    const auto enabledText = [](bool enabled)
    { return VPNStats::getTranslatedLabel(enabled ? VPNStats::Enabled : VPNStats::Disabled); };
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::FipsMode,
                          enabledText((modeBits & CSessionInfoTlv::OPERATING_MODE_FIPS) != 0));
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::TrustedNetworkDetectionMode,
                          enabledText((modeBits & CSessionInfoTlv::OPERATING_MODE_TRUSTED_NETWORK_DETECTION) != 0));
    m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::AlwaysOnMode,
                          enabledText((modeBits & kOperatingModeAlwaysOn) != 0));
}

// Updates only the trusted network detection and always-on rows. In contrast to readSessionModes,
// the two attributes are independent here: each row is written when its own attribute is present
// and keeps its value otherwise. The FIPS row is not touched, and always-on is taken from its
// attribute alone, not from the mode bits.
void AgentStatsDecoder::setTNDInfo(CSessionInfoTlv& message)
{
    unsigned int modeBits = 0;
    if (message.GetClientOperatingMode(modeBits) == 0)
    {
        const bool tnd = (modeBits & CSessionInfoTlv::OPERATING_MODE_TRUSTED_NETWORK_DETECTION) != 0;
        m_record.setStatValue(m_record.getSessionStatsMap(), VPNStats::TrustedNetworkDetectionMode,
                              VPNStats::getTranslatedLabel(tnd ? VPNStats::Enabled : VPNStats::Disabled));
    }
    ALWAYS_ON_VPN alwaysOn = ALWAYS_ON_VPN_OFF;
    if (message.GetAlwaysOnVPN(alwaysOn) == 0)
    {
        m_record.setStatValue(
            m_record.getSessionStatsMap(), VPNStats::AlwaysOnMode,
            VPNStats::getTranslatedLabel(alwaysOn == ALWAYS_ON_VPN_ON ? VPNStats::Enabled : VPNStats::Disabled));
    }
}
