/*
 * Builds, copies, reorders and takes apart a tree of preferences. One map owns the objects by id,
 * while the display list and the children lists borrow pointers to them and a second map keeps
 * display indexes, so a change to one has to reach the others in the same call. Preferences built
 * from names, copies and defaults go through adopt to addPreference, which wants a parent in the
 * set before its children. Removal runs the other way and takes the children first. Nothing here
 * locks, and a raw pointer handed out lasts no longer than the set keeps the object.
 */
#include "Api/Config/PreferenceInfoBase.h"

#include <algorithm>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

const std::string PreferenceInfoBase::EmptyString;

PreferenceInfoBase::PreferenceInfoBase(const PreferenceInfoBase& other)
{
    deepCopy(other);
}

PreferenceInfoBase& PreferenceInfoBase::operator=(const PreferenceInfoBase& other)
{
    return deepCopy(other);
}

PreferenceInfoBase::PreferenceInfoBase() = default;

PreferenceInfoBase::~PreferenceInfoBase()
{
    deleteAll();
}

// The borrowed pointers go before the owning map, so the display list holds no pointer to a
// deleted preference at any moment.
void PreferenceInfoBase::deleteAll()
{
    m_positions.clear();
    m_displayList.clear();
    m_preferences.clear();
}

// The pointer comes in by reference so that a refusal leaves it filled and the caller still frees
// the object. After a successful add, map and caller both own it until the release below, so
// nothing that can fail or return early may go between the two.
bool PreferenceInfoBase::adopt(std::unique_ptr<Preference>& preference)
{
    if (!addPreference(preference.get()))
    {
        return false;
    }
    // addPreference has made the set the owner.
    static_cast<void>(preference.release());
    return true;
}

unsigned PreferenceInfoBase::countPreferences() const
{
    return static_cast<unsigned>(m_preferences.size());
}

bool PreferenceInfoBase::getPreference(const PreferenceId& id, Preference*& preference) const
{
    preference = nullptr;
    // The range check comes first, so a value past the enumeration is logged as a fault. An id
    // inside the range that is not valid is an ordinary miss and returns false without a log.
    if (id >= UnknownPreference)
    {
        VQC_LOG_DEBUG('E', "Invalid preference %i", static_cast<int>(id));
        return false;
    }
    if (!PreferenceBase::isValidPreference(id))
    {
        return false;
    }
    auto found = m_preferences.find(id);
    if (found == m_preferences.end())
    {
        return false;
    }
    if (found->second == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "Preference map value", GLOBAL_ERROR_NULL_POINTER, nullptr, "for preference %d",
                            static_cast<int>(id));
        return false;
    }
    // The key and the object's own id have to agree. A mismatch counts as a miss, and preference
    // is still null at this point.
    if (found->second->getPreferenceId() != id)
    {
        VQC_LOG_DEBUG('E', "Got preference %i instead of %i", static_cast<int>(found->second->getPreferenceId()),
                      static_cast<int>(id));
        return false;
    }
    preference = found->second.get();
    return true;
}

void PreferenceInfoBase::setPreferenceHeading(const std::string& text)
{
    MsgCatalog::getMessage(text.c_str(), m_heading);
}

// Every refusal returns before the map takes the pointer, so false means that ownership has not
// moved and the lists are unchanged.
bool PreferenceInfoBase::addPreference(Preference* preference)
{
    if (preference == nullptr)
    {
        return false;
    }
    const PreferenceId id = preference->getPreferenceId();
    if (!PreferenceBase::isValidPreference(id))
    {
        VQC_LOG_DEBUG('E', "Invalid preference %d", static_cast<int>(id));
        return false;
    }
    if (m_preferences.count(id) != 0)
    {
        VQC_LOG_DEBUG('W', "Trying to add an existing preference: %s.",
                      PreferenceBase::getPreferenceNameFromId(id).c_str());
        return false;
    }
    if (PreferenceBase::isParentPreference(id))
    {
        // The index is read before the push, so it is the slot the preference is about to get:
        // with two top-level preferences in the list, the new one gets position 2.
        m_positions[id] = static_cast<unsigned>(m_displayList.size());
        m_displayList.push_back(preference);
    }
    else
    {
        // A child needs its parent's object for the link, which is why parents have to be added
        // first.
        auto parent = m_preferences.find(PreferenceBase::getParentId(id));
        if (parent == m_preferences.end() || parent->second == nullptr)
        {
            VQC_LOG_DEBUG('E', "Parent of %s has not been added", PreferenceBase::getPreferenceNameFromId(id).c_str());
            return false;
        }
        const auto& siblings = parent->second->getChildren();
        // The caller may have linked the child already, as createDefaultPreferenceInfo does. The
        // search keeps it from appearing twice in the parent's list.
        if (std::find(siblings.begin(), siblings.end(), preference) == siblings.end())
        {
            parent->second->addChildPreference(preference);
        }
    }
    m_preferences[id].reset(preference);
    return true;
}

// The new object stays in a unique_ptr until adopt succeeds, so each early return deletes it.
bool PreferenceInfoBase::addNewPreference(const std::string& name, const std::string& value,
                                          std::map<std::string, std::string>& /*attributes*/,
                                          const std::string& parentName)
{
    const PreferenceId id = PreferenceBase::getPreferenceIdFromName(name);
    std::unique_ptr<Preference> preference(PreferenceBase::createPreferenceFromId(id));
    if (preference == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "Preference::createPreferenceFromId", GLOBAL_ERROR_NULL_POINTER, nullptr,
                            "preference '%s'", name.c_str());
        return false;
    }
    // A refused value is logged but does not stop the add.
    if (!preference->setPreferenceValue(value))
    {
        VQC_LOG_RETURN_CODE('E', "Preference::setPreferenceValue", GLOBAL_ERROR_UNEXPECTED, nullptr, "preference '%s'",
                            name.c_str());
    }
    // parentName is a check and not an instruction: the link always follows the parent id that
    // belongs to the preference. The name is ignored for a top-level preference and when it is
    // empty.
    if (!PreferenceBase::isParentPreference(id) && !parentName.empty())
    {
        const PreferenceId parent = PreferenceBase::getParentId(id);
        if (PreferenceBase::getPreferenceIdFromName(parentName) != parent)
        {
            VQC_LOG_DEBUG('E', "Invalid structure. The allowed structure is %s parent of %s",
                          PreferenceBase::getPreferenceNameFromId(parent).c_str(), name.c_str());
            return false;
        }
    }
    if (!adopt(preference))
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceInfoBase::addPreference", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "preference '%s'", name.c_str());
        return false;
    }
    return true;
}

bool PreferenceInfoBase::movePreference(Preference* preference, unsigned& position)
{
    if (preference == nullptr)
    {
        return false;
    }
    const PreferenceId id = preference->getPreferenceId();
    const unsigned length = static_cast<unsigned>(m_displayList.size());
    // This first test lets position equal the length, which the child path accepts because it
    // overwrites position anyway. The top-level path refuses that value further down.
    if (!PreferenceBase::isValidPreference(id) || position > length)
    {
        VQC_LOG_DEBUG('W', "Trying to add preference %i to position %i", static_cast<int>(id),
                      static_cast<int>(position));
        return false;
    }
    if (PreferenceBase::isParentPreference(id))
    {
        auto current = m_positions.find(id);
        if (current == m_positions.end())
        {
            VQC_LOG_DEBUG('E', "Preference not found. Add it first");
            return false;
        }
        if (position >= length)
        {
            VQC_LOG_DEBUG('W', "Trying to add preference %i to position %i", static_cast<int>(id),
                          static_cast<int>(position));
            return false;
        }
        const unsigned from = current->second;
        if (from != position)
        {
            Preference* moved = m_displayList[from];
            // The insert index counts in the list after the erase, so the preference lands exactly
            // at position. With A, B, C and a move from 0 to 2, the erase leaves B, C and the
            // insert gives B, C, A.
            m_displayList.erase(m_displayList.begin() + from);
            m_displayList.insert(m_displayList.begin() + position, moved);
            const unsigned low = std::min(from, position);
            const unsigned high = std::max(from, position);
            // Entries outside the span between the two positions keep their index, so renumbering
            // low to high is enough. A move from 3 to 1 rewrites 1, 2 and 3.
            for (unsigned index = low; index <= high; ++index)
            {
                m_positions[m_displayList[index]->getPreferenceId()] = index;
            }
        }
        return true;
    }
    PreferenceId ancestor = id;
    // Climbs until a top-level preference is reached. The test for UnknownPreference ends the loop
    // when the chain of parents runs out.
    while (!PreferenceBase::isParentPreference(ancestor) && ancestor != UnknownPreference)
    {
        ancestor = PreferenceBase::getParentId(ancestor);
    }
    auto found = m_positions.find(ancestor);
    if (found == m_positions.end())
    {
        VQC_LOG_DEBUG('W', "Position of parent (%s) not found.",
                      PreferenceBase::getPreferenceNameFromId(ancestor).c_str());
        return false;
    }
    position = found->second;
    return true;
}

// Works depth first: the object leaves the map entry, its children are removed by recursion, then
// the entry and the display slot or parent link go. The object itself is deleted when owned leaves
// scope, after the last use of the pointer.
bool PreferenceInfoBase::removeAndDeletePreference(const PreferenceId& id, bool parentIsBeingRemoved)
{
    if (!PreferenceBase::isValidPreference(id))
    {
        VQC_LOG_DEBUG('W', "Preference::isValidPreference %s", PreferenceBase::getPreferenceNameFromId(id).c_str());
        return false;
    }
    auto found = m_preferences.find(id);
    if (found == m_preferences.end())
    {
        VQC_LOG_DEBUG('W', "%s not found", PreferenceBase::getPreferenceNameFromId(id).c_str());
        return false;
    }
    std::unique_ptr<Preference> owned = std::move(found->second);
    Preference* preference = owned.get();
    // A copy of the list, so the loop does not depend on the parent's own list while the children
    // are being deleted.
    const std::list<Preference*> children = preference->getChildren();
    for (Preference* child : children)
    {
        // The flag tells a child not to unlink itself: its parent's map entry is already empty and
        // the parent's list is about to go.
        removeAndDeletePreference(child->getPreferenceId(), true);
    }
    m_preferences.erase(id);
    if (PreferenceBase::isParentPreference(id))
    {
        auto position = m_positions.find(id);
        if (position == m_positions.end())
        {
            VQC_LOG_DEBUG('W', "Parent preference %i not found", static_cast<int>(id));
            // An inconsistent set keeps the object alive: its display list may still point at it.
            static_cast<void>(owned.release());
            return false;
        }
        const unsigned old = position->second;
        m_positions.erase(position);
        m_displayList.erase(m_displayList.begin() + old);
        // Closes the gap so that positions match the display list again. With A at 0, B at 1 and C
        // at 2, removing B moves C to 1 and leaves A alone.
        for (auto& entry : m_positions)
        {
            if (entry.second > old)
            {
                --entry.second;
            }
        }
    }
    else if (!parentIsBeingRemoved)
    {
        // Only the root of a removal unlinks itself here, because its parent stays in the set and
        // must not keep a pointer to a deleted child.
        auto parent = m_preferences.find(PreferenceBase::getParentId(id));
        if (parent != m_preferences.end() && parent->second != nullptr)
        {
            parent->second->removeChildPreference(preference);
        }
    }
    return true;
}

void PreferenceInfoBase::removeAllPreferences()
{
    for (auto& entry : m_preferences)
    {
        // The caller, who holds them from getAllPreferences, owns them from now on.
        static_cast<void>(entry.second.release());
    }
    m_preferences.clear();
    m_positions.clear();
    m_displayList.clear();
}

std::vector<Preference*> PreferenceInfoBase::getAllPreferences() const
{
    std::vector<Preference*> all;
    all.reserve(m_preferences.size());
    for (const auto& entry : m_preferences)
    {
        all.push_back(entry.second.get());
    }
    return all;
}

// Walks the tree with a work list instead of recursion; taking from the front and putting children
// at the front makes it depth first.
void PreferenceInfoBase::getAllPreferencesSorted(std::list<std::pair<Preference*, unsigned>>& sorted) const
{
    sorted.clear();
    std::list<std::pair<Preference*, unsigned>> work;
    for (Preference* preference : m_displayList)
    {
        work.emplace_back(preference, 0);
    }
    while (!work.empty())
    {
        const auto [preference, level] = work.front();
        work.pop_front();
        if (preference == nullptr)
        {
            continue;
        }
        sorted.emplace_back(preference, level);
        for (Preference* child : preference->getChildren())
        {
            // Pushing to the front reverses the siblings. For A with children B and C, the result
            // is A at level 0, then C and B at level 1.
            work.emplace_front(child, level + 1);
        }
    }
}

void PreferenceInfoBase::addCopyOf(const Preference* source)
{
    // The arguments after the id are placeholders; the content comes from the deepCopy that
    // follows.
    auto copy = std::make_unique<Preference>(source->getPreferenceId(), "", Prompt_Hidden, "");
    copy->deepCopy(*source);
    // When a copy is refused, its descendants are skipped too, since they would find no parent in
    // this set.
    if (!adopt(copy))
    {
        VQC_LOG_RETURN_CODE_AS("deepCopy", 'E', "PreferenceInfo::addPreference", GLOBAL_ERROR_UNEXPECTED, nullptr, "%s",
                               PreferenceBase::getPreferenceNameFromId(source->getPreferenceId()).c_str());
        return;
    }
    // Parents before children, each children list in its own order.
    for (const Preference* child : source->getChildren())
    {
        if (child != nullptr)
        {
            addCopyOf(child);
        }
    }
}

PreferenceInfoBase& PreferenceInfoBase::deepCopy(const PreferenceInfoBase& other)
{
    // Without this test a self-assignment would delete the preferences it is about to read.
    if (&other == this)
    {
        return *this;
    }
    deleteAll();
    for (const Preference* preference : other.m_displayList)
    {
        if (preference != nullptr)
        {
            addCopyOf(preference);
        }
    }
    m_type = other.m_type;
    m_heading = other.m_heading;
    return *this;
}

std::string PreferenceInfoBase::getString() const
{
    std::string text;
    for (const Preference* preference : m_displayList)
    {
        text += PreferenceBase::getPreferenceNameFromId(preference->getPreferenceId()) + ":" +
                preference->getPreferenceValue() + " ";
    }
    return text;
}

PreferenceInfo* PreferenceInfoBase::createDefaultPreferenceInfo()
{
    auto set = std::make_unique<PreferenceInfo>();
    // Goes up through the ids, so a child finds its parent in the set when the parent has the
    // lower id. Without a parent the child is logged, refused by adopt and deleted at the end of
    // its turn.
    for (unsigned index = 0; index < UnknownPreference; ++index)
    {
        const auto id = static_cast<PreferenceId>(index);
        if (!PreferenceBase::isValidPreference(id))
        {
            continue;
        }
        std::unique_ptr<Preference> preference(PreferenceBase::createPreferenceFromId(id));
        if (preference == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "Preference::createPreferenceFromId", GLOBAL_ERROR_NULL_POINTER, nullptr,
                                "preference %d", static_cast<int>(id));
            // The unfinished set is deleted with everything added so far, so the caller gets a
            // full run or nothing.
            return nullptr;
        }
        if (!PreferenceBase::isParentPreference(id))
        {
            Preference* parent = nullptr;
            if (set->getPreference(PreferenceBase::getParentId(id), parent))
            {
                parent->addChildPreference(preference.get());
            }
            else
            {
                VQC_LOG_DEBUG('E', "Unable to add child preference, parent not found");
            }
        }
        // A preference the set refuses is released here.
        static_cast<void>(static_cast<PreferenceInfoBase&>(*set).adopt(preference));
    }
    return set.release();
}
