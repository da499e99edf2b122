// Feeds arbitrary CA answers to the SCEP library's HTTP analysis for every expected
// kind, and the payload to the capability, GetCACert, GetNextCACert and GetCRL
// readers. A payload must lie inside the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CommonCrypt/SCEP/libscep/ScepExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string answer(reinterpret_cast<const char*>(data), size);
    for (int expected = SCEP_REPLY_GETCACERT; expected <= SCEP_REPLY_GETNEXTCACERT; ++expected)
    {
        scep_http_reply_t reply;
        reply.raw = answer;
        const int length = scep_analyze_http_response(reply, expected);
        if (length >= 0 && reply.payloadOffset + static_cast<std::size_t>(length) != answer.size())
        {
            std::abort();
        }
    }
    scep_GetCaps_parse_caps_str(answer);
    scep_http_reply_t reply;
    reply.raw = answer;
    ScepBundlePtr bundle = scep_GetCaCert_analyze_response_with_check_policy(reply, true);
    reply.raw = answer;
    ScepBundlePtr next = scep_GetNextCaCert_analyze_response(bundle.get(), reply);
    reply.raw = answer;
    ScepX509CrlPtr crl = scep_GetCRL_light_analyze_response(reply);
    return 0;
}
