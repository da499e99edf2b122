#pragma once

#include <string>

#include "Api/Gateway/AggAuth.h"

// The local checks of the user's answers to a password-change form
// ("password_new", "password_expiring": the new password and its repetition
// agree, within the form's length rules) or a new-PIN form ("userpin": digits and
// length), before they go to the gateway. Every other form passes.
class AggAuthCredentialCheck
{
public:
    // 0, or the AGGAUTH code of the first rule the answers break (logged as
    // verifyCredentials's).
    [[nodiscard]] static long verifyCredentials(const std::string& form, const AggAuth::AnswerList& answers);
};
