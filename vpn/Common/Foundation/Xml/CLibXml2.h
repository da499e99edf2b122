#pragma once

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>

// The libxml2 functions this library calls, one X(name) each.
#define VQC_LIBXML2_FUNCTIONS(X)                                                                                       \
    X(inputPush)                                                                                                       \
    X(xmlCreateMemoryParserCtxt)                                                                                       \
    X(xmlCtxtUseOptions)                                                                                               \
    X(xmlDetectCharEncoding)                                                                                           \
    X(xmlFreeDoc)                                                                                                      \
    X(xmlFreeParserCtxt)                                                                                               \
    X(xmlInitParser)                                                                                                   \
    X(xmlNewParserCtxt)                                                                                                \
    X(xmlNewStringInputStream)                                                                                         \
    X(xmlParseDocument)                                                                                                \
    X(xmlSetGenericErrorFunc)                                                                                          \
    X(xmlStopParser)                                                                                                   \
    X(xmlValidateNameValue)

// libxml2, opened the first time a document is parsed or written rather than by
// the loader at start-up: with the libraries it brings (ICU among them) it is the
// largest part of a start, and commands that read no XML file never need it.
//
// Get opens the library (once per process, thread-safe) and takes the address of
// each function above. A library already loaded in the process (by the HTTP
// module, or a program linked with it) is the one used. A libxml2 that cannot be
// opened, or lacks a function, ends the process with the loader's text on
// standard error and status 127, as a missing library did at start-up. The
// library stays loaded until the process ends.
//
// Call a function as CLibXml2::Get().xmlParseDocument(...); the members have the
// functions' own names and types.
class CLibXml2
{
public:
    static const CLibXml2& Get();
    // Whether Get has opened libxml2 in this process.
    [[nodiscard]] static bool IsLoaded();

#define VQC_LIBXML2_MEMBER(name) decltype(&::name) name = nullptr;
    VQC_LIBXML2_FUNCTIONS(VQC_LIBXML2_MEMBER)
#undef VQC_LIBXML2_MEMBER

private:
    CLibXml2();
};
