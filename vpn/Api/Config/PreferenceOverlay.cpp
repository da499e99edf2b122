#include "Api/Config/PreferenceOverlay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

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

namespace
{

// Guards the trial preferences' values.
std::mutex& trialLock()
{
    static std::mutex lock;
    return lock;
}

// Guards the building and dropping of every overlay's whole set. Building one
// takes no other overlay's set.
std::mutex& buildLock()
{
    static std::mutex lock;
    return lock;
}

// A preference with the value rules (kind and choices) of a default, on which a
// value is tried: whether it is taken, how it is stored and how it reads do not
// depend on the value it held before. One per preference, made at the first use
// and kept for the process, so that the option value a choice reads as stays where
// it is. Called with trialLock() held.
Preference& trialOf(const Preference& defaults)
{
    static std::array<std::unique_ptr<Preference>, UnknownPreference> trials;
    std::unique_ptr<Preference>& trial = trials[defaults.getPreferenceId()];
    if (trial == nullptr)
    {
        trial = std::make_unique<Preference>(defaults.getPreferenceId(), "", Prompt_Hidden, "");
        trial->deepCopy(defaults);
    }
    return *trial;
}

} // namespace

const std::string& PreferenceOverlay::Found::getPreferenceValue() const
{
    if (m_pChange != nullptr && m_pChange->valueSet)
    {
        return m_pChange->readAs != nullptr ? *m_pChange->readAs : static_cast<const std::string&>(m_pChange->stored);
    }
    return m_pPreference->getPreferenceValue();
}

bool PreferenceOverlay::Found::getPreferenceAttribute(PreferenceAttribute attribute) const
{
    if (m_pChange == nullptr || attribute >= UnknownAttribute)
    {
        return m_pPreference->getPreferenceAttribute(attribute);
    }
    return (m_pChange->attributes >> attribute & 1U) != 0;
}

bool PreferenceOverlay::Edited::setPreferenceValue(const std::string& value)
{
    if (m_pWhole != nullptr)
    {
        return m_pWhole->setPreferenceValue(value);
    }
    std::lock_guard<std::mutex> guard(trialLock());
    Preference& trial = trialOf(*m_pDefault);
    if (!trial.setPreferenceValue(value))
    {
        return false;
    }
    const std::string& stored = trial.getPromptEntry()->getValue();
    // A choice reads as its option's value, which the trial keeps; anything else as stored.
    const std::string& readAs = trial.getPreferenceValue();
    SecureString<std::string>::Reset(m_pChange->stored);
    static_cast<std::string&>(m_pChange->stored) = stored;
    m_pChange->readAs = &readAs != &stored ? &readAs : nullptr;
    m_pChange->valueSet = true;
    return true;
}

void PreferenceOverlay::Edited::setPreferenceAttribute(PreferenceAttribute attribute, bool value)
{
    if (m_pWhole != nullptr)
    {
        m_pWhole->setPreferenceAttribute(attribute, value);
        return;
    }
    if (attribute >= UnknownAttribute)
    {
        VQC_LOG_RETURN_CODE_AS("setPreferenceAttribute", 'E', "setPreferenceAttribute", GLOBAL_ERROR_UNEXPECTED,
                               nullptr, "attribute %u", static_cast<unsigned>(attribute));
        return;
    }
    const auto bit = static_cast<std::uint8_t>(1U << attribute);
    m_pChange->attributes = value ? m_pChange->attributes | bit : m_pChange->attributes & ~bit;
}

PreferenceOverlay::Found PreferenceOverlay::find(PreferenceId id) const
{
    Preference* preference = nullptr;
    if (const PreferenceInfo* whole = built(); whole != nullptr)
    {
        whole->getPreference(id, preference);
        return Found(preference, nullptr);
    }
    if (m_released)
    {
        return Found(nullptr, nullptr);
    }
    if (const PreferenceInfo* base = defaults(); base != nullptr)
    {
        base->getPreference(id, preference);
    }
    return Found(preference, preference != nullptr ? changeOf(id) : nullptr);
}

const PreferenceOverlay::Change* PreferenceOverlay::changeOf(PreferenceId id) const
{
    const auto found =
        std::find_if(m_changes.begin(), m_changes.end(), [id](const Change& change) { return change.id == id; });
    return found != m_changes.end() ? &*found : nullptr;
}

PreferenceOverlay::Edited PreferenceOverlay::edit(PreferenceId id)
{
    Preference* preference = nullptr;
    if (PreferenceInfo* whole = built(); whole != nullptr)
    {
        whole->getPreference(id, preference);
        return Edited(preference, nullptr, nullptr);
    }
    const PreferenceInfo* base = defaults();
    if (m_released || base == nullptr || !base->getPreference(id, preference))
    {
        return Edited(nullptr, nullptr, nullptr);
    }
    const auto found =
        std::find_if(m_changes.begin(), m_changes.end(), [id](const Change& change) { return change.id == id; });
    Change* change = found != m_changes.end() ? &*found : nullptr;
    if (change == nullptr)
    {
        change = &m_changes.emplace_front(id);
        for (unsigned attribute = 0; attribute < UnknownAttribute; ++attribute)
        {
            if (preference->getPreferenceAttribute(static_cast<PreferenceAttribute>(attribute)))
            {
                change->attributes |= static_cast<std::uint8_t>(1U << attribute);
            }
        }
    }
    return Edited(nullptr, preference, change);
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
    if (m_released || base == nullptr || !find(id))
    {
        return false;
    }
    if (m_order.empty())
    {
        const std::vector<Preference*>& topLevel = base->getListPreferences();
        m_order.reserve(topLevel.size());
        for (const Preference* preference : topLevel)
        {
            m_order.push_back(static_cast<std::uint8_t>(preference->getPreferenceId()));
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
    const auto current = std::find(m_order.begin(), m_order.end(), static_cast<std::uint8_t>(ancestor));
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
    m_order.insert(m_order.begin() + position, static_cast<std::uint8_t>(id));
    return true;
}

PreferenceInfo* PreferenceOverlay::full()
{
    if (PreferenceInfo* whole = built(); whole != nullptr)
    {
        return whole;
    }
    std::lock_guard<std::mutex> guard(buildLock());
    const PreferenceInfo* base = defaults();
    if (m_pFull != nullptr || m_released || base == nullptr)
    {
        return m_pFull.get();
    }
    auto whole = std::make_unique<PreferenceInfo>(*base);
    for (const Change& change : m_changes)
    {
        Preference* target = nullptr;
        if (!whole->getPreference(static_cast<PreferenceId>(change.id), target))
        {
            continue;
        }
        // The stored value is one the preference took, so it takes it again.
        if (change.valueSet)
        {
            static_cast<void>(target->setPreferenceValue(change.stored));
        }
        for (unsigned attribute = 0; attribute < UnknownAttribute; ++attribute)
        {
            target->setPreferenceAttribute(static_cast<PreferenceAttribute>(attribute),
                                           (change.attributes >> attribute & 1U) != 0);
        }
    }
    // Moving each to its place in turn leaves the places before it as they are.
    for (unsigned place = 0; place < m_order.size(); ++place)
    {
        Preference* preference = nullptr;
        unsigned position = place;
        if (whole->getPreference(static_cast<PreferenceId>(m_order[place]), preference))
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
    std::lock_guard<std::mutex> guard(buildLock());
    m_built.store(nullptr, std::memory_order_release);
    m_pFull.reset();
    m_changes.clear();
    m_order.clear();
    m_released = false;
}

void PreferenceOverlay::release()
{
    reset();
    m_released = true;
}
