#pragma once

#include <curl/curl.h>

#include <cstddef>

// libcurl's own text lines (CURLINFO_TEXT), logged as verbose lines of the curl
// component when its verbose level 2 is on, without their line ends; every other
// kind of debug data is ignored. Always 0, as libcurl's debug callback expects.
int LogCurlTrace(curl_infotype kind, const char* text, std::size_t size) noexcept;
