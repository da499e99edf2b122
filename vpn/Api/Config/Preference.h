#pragma once

#include "Api/Config/PreferenceBase.h"

// The public face of a preference: what applications and the rest of the system
// hold pointers to. A preference belongs to at most one set, which owns it.
class Preference : public PreferenceBase
{
public:
    // Built from the id's catalogue row name, with the label translated; when
    // parent is not null the new preference is linked under it.
    Preference(PreferenceId id, const std::string& label, PromptType type, const std::string& value,
               const std::map<std::string, std::string>* options = nullptr, Preference* parent = nullptr);
    ~Preference() override = default;
};
