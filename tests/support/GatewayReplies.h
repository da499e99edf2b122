#pragma once

// Replies of the HTTPS test gateway (tests/peers/gateway_standin.py), written as
// the JSON of its scenario lists.

#include <string>

namespace vqc_test
{
// The text as the inside of a JSON string: only '"' needs escaping in the
// documents the tests write.
inline std::string jsonEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return out;
}

// A 200 reply carrying an aggregate-authentication document.
inline std::string xmlReply(const std::string& body)
{
    return R"({"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":")" +
           jsonEscaped(body) + R"("})";
}
} // namespace vqc_test
