#include "Api/Config/PreferenceOverlay.h"

#include <algorithm>
#include <list>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"

PreferenceOverlay::PreferenceOverlay()
{
    // The defaults are built (and their labels translated) where a set of its own
    // used to be, so that the catalogue's first use stays where it was.
    static_cast<void>(defaults());
}

PreferenceOverlay::~PreferenceOverlay() = default;

const PreferenceInfo* PreferenceOverlay::defaults()
{
    static const std::unique_ptr<const PreferenceInfo> sm_defaults(PreferenceInfoBase::createDefaultPreferenceInfo());
    return sm_defaults.get();
}

const Preference* PreferenceOverlay::find(PreferenceId id) const
{
    Preference* preference = nullptr;
    if (const PreferenceInfo* whole = built(); whole != nullptr)
    {
        whole->getPreference(id, preference);
        return preference;
    }
    if (m_released)
    {
        return nullptr;
    }
    if (const auto edited = m_edited.find(id); edited != m_edited.end())
    {
        return edited->second.get();
    }
    if (const PreferenceInfo* base = defaults(); base != nullptr)
    {
        base->getPreference(id, preference);
    }
    return preference;
}

Preference* PreferenceOverlay::edit(PreferenceId id)
{
    if (PreferenceInfo* whole = built(); whole != nullptr)
    {
        Preference* preference = nullptr;
        whole->getPreference(id, preference);
        return preference;
    }
    if (const auto edited = m_edited.find(id); edited != m_edited.end())
    {
        return edited->second.get();
    }
    const Preference* original = find(id);
    if (original == nullptr)
    {
        return nullptr;
    }
    auto copy = std::make_unique<Preference>(id, "", Prompt_Hidden, "");
    copy->deepCopy(*original);
    return m_edited.emplace(id, std::move(copy)).first->second.get();
}

bool PreferenceOverlay::move(PreferenceId id, unsigned& position)
{
    if (PreferenceInfo* whole = built(); whole != nullptr)
    {
        Preference* preference = nullptr;
        whole->getPreference(id, preference);
        return whole->movePreference(preference, position);
    }
    const PreferenceInfo* base = defaults();
    if (m_released || base == nullptr || find(id) == nullptr)
    {
        return false;
    }
    if (m_order.empty())
    {
        for (const Preference* preference : base->getListPreferences())
        {
            m_order.push_back(preference->getPreferenceId());
        }
    }
    // The checks and log lines of PreferenceInfoBase::movePreference, on a set that
    // holds every preference valid here.
    const unsigned length = static_cast<unsigned>(m_order.size());
    if (!PreferenceBase::isValidPreference(id) || position > length ||
        (PreferenceBase::isParentPreference(id) && position >= length))
    {
        VQC_LOG_DEBUG_AS("movePreference", 'W', "Trying to add preference %i to position %i", static_cast<int>(id),
                         static_cast<int>(position));
        return false;
    }
    PreferenceId ancestor = id;
    while (!PreferenceBase::isParentPreference(ancestor) && ancestor != UnknownPreference)
    {
        ancestor = PreferenceBase::getParentId(ancestor);
    }
    const auto current = std::find(m_order.begin(), m_order.end(), ancestor);
    if (current == m_order.end())
    {
        VQC_LOG_DEBUG_AS("movePreference", 'W', "Position of parent (%s) not found.",
                         PreferenceBase::getPreferenceNameFromId(ancestor).c_str());
        return false;
    }
    const unsigned from = static_cast<unsigned>(current - m_order.begin());
    if (ancestor != id)
    {
        position = from;
        return true;
    }
    m_order.erase(current);
    m_order.insert(m_order.begin() + position, id);
    return true;
}

PreferenceInfo* PreferenceOverlay::full()
{
    if (PreferenceInfo* whole = built(); whole != nullptr)
    {
        return whole;
    }
    std::lock_guard<std::mutex> guard(m_buildLock);
    const PreferenceInfo* base = defaults();
    if (m_pFull != nullptr || m_released || base == nullptr)
    {
        return m_pFull.get();
    }
    auto whole = std::make_unique<PreferenceInfo>(*base);
    for (const auto& [id, edited] : m_edited)
    {
        Preference* target = nullptr;
        if (whole->getPreference(id, target))
        {
            // A preference copy takes no children: the set's links stay as they are.
            const std::list<Preference*> children = target->getChildren();
            target->deepCopy(*edited);
            for (Preference* child : children)
            {
                target->addChildPreference(child);
            }
        }
    }
    // Moving each to its place in turn leaves the places before it as they are.
    for (unsigned place = 0; place < m_order.size(); ++place)
    {
        Preference* preference = nullptr;
        unsigned position = place;
        if (whole->getPreference(m_order[place], preference))
        {
            // Every place is below the length of the list, which holds every top-level
            // preference: the move cannot be refused.
            static_cast<void>(whole->movePreference(preference, position));
        }
    }
    m_pFull = std::move(whole);
    m_built.store(m_pFull.get(), std::memory_order_release);
    return m_pFull.get();
}

void PreferenceOverlay::reset()
{
    std::lock_guard<std::mutex> guard(m_buildLock);
    m_built.store(nullptr, std::memory_order_release);
    m_pFull.reset();
    m_edited.clear();
    m_order.clear();
    m_released = false;
}

void PreferenceOverlay::release()
{
    reset();
    m_released = true;
}
