#include "Common/Http/CurlMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

void free_callback(void* block)
{
    if (block == nullptr)
    {
        return;
    }
    volatile unsigned char* bytes = static_cast<unsigned char*>(block);
    const std::size_t size = malloc_usable_size(block);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = 0;
    }
    std::free(block);
}

CURLcode InitCurlGlobal()
{
    return curl_global_init_mem(CURL_GLOBAL_ALL, std::malloc, free_callback, std::realloc, strdup, std::calloc);
}
