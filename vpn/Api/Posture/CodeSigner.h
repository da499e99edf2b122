#pragma once

#include "Common/Foundation/Process/CProcessApi.h"

// The signer every module or program that the gateway supplies or that updates the
// client must carry: the common name of the maker's code-signing certificates,
// and the earliest signing time accepted.
namespace CodeSigner
{
inline constexpr const char* kSignerName = "Varek Systems";
inline constexpr unsigned long kMinimumSigningTime = CProcessApi::DEFAULT_SIGNING_EPOCH;
} // namespace CodeSigner
