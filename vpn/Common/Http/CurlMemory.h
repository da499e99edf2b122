#pragma once

#include <curl/curl.h>

// libcurl's process-wide memory functions. The engine installs them once at
// start-up, before any transport exists, with InitCurlGlobal; every block libcurl
// releases (request bodies, cookies, credentials, received data) is wiped first.

// Does nothing for null; otherwise zero-fills the block's whole usable size, then
// frees it.
void free_callback(void* block);

// curl_global_init_mem with CURL_GLOBAL_ALL and malloc, free_callback, realloc,
// strdup and calloc; libcurl's result.
CURLcode InitCurlGlobal();
