/*
 * Makes libcurl's heap blocks pass through a wiping free function.
 */
#include "Common/Http/CurlMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "Common/Foundation/Utility/WipedBuffer.h"

void free_callback(void* block)
{
    if (block == nullptr)
    {
        return;
    }
    // A free function is given no length, so the allocator is asked for it.
    SecureWipe(block, malloc_usable_size(block));
    std::free(block);
}

CURLcode InitCurlGlobal()
{
    return curl_global_init_mem(CURL_GLOBAL_ALL, std::malloc, free_callback, std::realloc, strdup, std::calloc);
}
