#pragma once

// A test PKI made at test time by tests/support/testpki.sh (the openssl command)
// in a private temporary folder; see the script for what it holds. Shared by the
// certificate, TLS and code-signing tests.
//
//     vqc_test::TestPki pki;
//     std::vector<unsigned char> der = pki.der("server-valid.pem");

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vqc_test
{

class TestPki
{
public:
    explicit TestPki(const std::string& ocspUrl = "http://127.0.0.1:8931/")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqc-pki-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("mkdtemp failed");
        }
        m_dir = pattern;
        const std::string command = "'" VQC_TESTPKI_SCRIPT "' '" + m_dir + "' '" + ocspUrl + "'";
        if (std::system(command.c_str()) != 0)
        {
            throw std::runtime_error("testpki.sh failed");
        }
    }
    ~TestPki()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string text(const std::string& name) const
    {
        std::ifstream file(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    std::vector<unsigned char> bytes(const std::string& name) const
    {
        const std::string contents = text(name);
        return {contents.begin(), contents.end()};
    }

    // The first certificate of a PEM file; the caller frees it.
    X509* x509(const std::string& name) const
    {
        FILE* file = std::fopen(path(name).c_str(), "r");
        X509* cert = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr)
        {
            std::fclose(file);
        }
        return cert;
    }
    // The DER of the first certificate of a PEM file.
    std::vector<unsigned char> der(const std::string& name) const
    {
        X509* cert = x509(name);
        std::vector<unsigned char> out;
        unsigned char* data = nullptr;
        const int length = cert != nullptr ? i2d_X509(cert, &data) : 0;
        if (length > 0)
        {
            out.assign(data, data + length);
            OPENSSL_free(data);
        }
        X509_free(cert);
        return out;
    }

    // Runs a shell command in the PKI folder and returns its standard output.
    std::string shell(const std::string& command) const
    {
        const std::string full = "cd '" + m_dir + "' && " + command + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(full.c_str(), "r"))
        {
            char buffer[4096];
            std::size_t count = 0;
            while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            {
                output.append(buffer, count);
            }
            ::pclose(pipe);
        }
        return output;
    }

private:
    std::string m_dir;
};

} // namespace vqc_test
