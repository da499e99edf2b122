/*
 * Hands every argument but the parent to PreferenceBase, then links the new object under the
 * parent, if given.
 */
#include "Api/Config/Preference.h"

Preference::Preference(PreferenceId id, const std::string& label, PromptType type, const std::string& value,
                       const std::map<std::string, std::string>* options, Preference* parent)
    : PreferenceBase(id, label, type, value, options)
{
    if (parent != nullptr)
    {
        parent->addChildPreference(this);
    }
}
