/*
 * Records each answer as masked bits swapped into one atomic byte, so concurrent writers lose no
 * update.
 */
#include "Api/Engine/UserResponses.h"

void UserResponses::setResponse(bool accepted)
{
    update(kAccepted | kSet, (accepted ? kAccepted : 0) | kSet);
}

void UserResponses::setCertWarningResponse(bool accepted, bool import)
{
    update(kAccepted | kImport | kSet, (accepted ? kAccepted : 0) | (import ? kImport : 0) | kSet);
}

void UserResponses::clearResponse()
{
    update(kAccepted | kSet, 0);
}

// Bits outside mask survive: clearing 0x7 leaves 0x4. A failed exchange reloads answer before the
// retry.
void UserResponses::update(std::uint8_t mask, std::uint8_t bits)
{
    std::uint8_t answer = m_answer.load();
    while (!m_answer.compare_exchange_weak(answer, static_cast<std::uint8_t>((answer & ~mask) | bits)))
    {
    }
}
