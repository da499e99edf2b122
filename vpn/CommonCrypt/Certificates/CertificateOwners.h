#pragma once

#include <list>
#include <memory>

#include "CommonCrypt/Certificates/CCertificate.h"

// Owners for what the certificate and store interfaces hand out as raw pointers:
// a certificate (CCertificate*&), a list of certificates (std::list<CCertificate*>&,
// whose elements belong to the receiver), a CERT_ENTRY and the new[] arrays of the
// Alloc operations. A receiver adopts what it is given right at the call; a
// function that hands its certificates on to an interface's raw list moves them
// there on success only, so nothing is lost or freed twice on an early return.
using CertificatePtr = std::unique_ptr<CCertificate>;
using CertificateList = std::list<CertificatePtr>;
using CertEntryPtr = std::unique_ptr<CERT_ENTRY>;
using AllocatedBytes = std::unique_ptr<unsigned char[]>;

// Takes over every element of an interface's raw list, in order; raw is left empty.
inline CertificateList AdoptCertificates(std::list<CCertificate*>& raw)
{
    CertificateList owned;
    for (CCertificate* cert : raw)
    {
        owned.emplace_back(cert);
    }
    raw.clear();
    return owned;
}

// Appends every owned certificate to an interface's raw list, in order; owned is
// left empty and the receiver of raw owns them.
inline void HandOutCertificates(CertificateList& owned, std::list<CCertificate*>& raw)
{
    for (CertificatePtr& cert : owned)
    {
        raw.push_back(cert.release());
    }
    owned.clear();
}
