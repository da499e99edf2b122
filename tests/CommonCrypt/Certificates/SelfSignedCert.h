#pragma once

// Makes one self-signed EC certificate with the openssl command, for tests that
// need a particular subject or extension rather than the shared test PKI.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vqc_test
{

struct X509Free
{
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// subject: openssl's "/O=.../CN=..." form; addext: extra -addext arguments, each
// already quoted, e.g. "-addext 'subjectAltName=DNS:a.example'"; config, when
// given, is the request configuration (for sections that -addext refers to).
inline X509Ptr makeSelfSigned(const std::string& subject, const std::string& addext = "",
                              const std::string& config = "")
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vqc-cert-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    std::string configOption;
    if (!config.empty())
    {
        if (FILE* file = std::fopen((pattern + "/req.cnf").c_str(), "w"))
        {
            std::fputs(config.c_str(), file);
            std::fclose(file);
        }
        configOption = " -config req.cnf";
    }
    const std::string command =
        "cd '" + pattern +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem "
        "-out c.pem -days 30 -subj '" +
        subject + "' " + addext + configOption + " >/dev/null 2>&1";
    X509* cert = nullptr;
    if (std::system(command.c_str()) == 0)
    {
        if (FILE* file = std::fopen((pattern + "/c.pem").c_str(), "r"))
        {
            cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
            std::fclose(file);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (cert == nullptr)
    {
        throw std::runtime_error("openssl req failed for " + subject);
    }
    return X509Ptr(cert);
}

} // namespace vqc_test
