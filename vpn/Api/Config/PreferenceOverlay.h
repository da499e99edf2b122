#pragma once

#include <atomic>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <vector>

#include "Api/Config/PreferenceBase.h"
#include "Common/Foundation/Utility/SecureString.h"

class Preference;
class PreferenceInfo;

// The preference set of client-initialization settings, kept as its changes to
// the catalogue defaults. Every set starts as the full default set (every
// preference valid here, at its catalogue default and flags); a profile changes
// only a few of them. So one default set, built when the first overlay is made,
// is shared by all overlays for reading, and an overlay keeps, for each preference
// it changed, only the changed value and flags, and where its top-level preferences
// are moved. The whole set is built from the defaults and these changes when it is
// first asked for; from then on the overlay works on it.
//
// Reads may come from several threads once the owner has filled the set: building
// the whole set is guarded, and reading never changes the overlay. Edits, moves,
// reset and release come from the owner only, as with any preference set.
class PreferenceOverlay
{
private:
    // What the set changed of one default preference.
    struct Change
    {
        explicit Change(PreferenceId changed) : id(static_cast<std::uint8_t>(changed)) {}

        // The value as its preference stores it (an option's label for a choice).
        SecureString<std::string> stored;
        // For a choice, the value it reads as: an option's value, which the process
        // keeps (see PreferenceOverlay.cpp); null when it reads as stored.
        const std::string* readAs = nullptr;
        std::uint8_t id;
        bool valueSet = false;
        // One bit per attribute, the lowest for attribute 0.
        std::uint8_t attributes = 0;
    };

public:
    // One preference of the set to read, as its Preference answers; empty when the
    // set has no such preference. Valid until the next edit, reset or release.
    class Found
    {
    public:
        explicit operator bool() const { return m_pPreference != nullptr; }
        const std::string& getPreferenceValue() const;
        // False, logged, for an index above 3.
        bool getPreferenceAttribute(PreferenceAttribute attribute) const;

    private:
        friend class PreferenceOverlay;
        Found(const Preference* preference, const Change* change) : m_pPreference(preference), m_pChange(change) {}

        // The whole set's preference, or the default.
        const Preference* m_pPreference;
        // The set's change to the default, if any.
        const Change* m_pChange;
    };

    // One preference of the set to change, as its Preference is changed; empty when
    // the set has no such preference. Valid until the next reset or release.
    class Edited
    {
    public:
        explicit operator bool() const { return m_pWhole != nullptr || m_pDefault != nullptr; }
        // False when the preference refuses the value (which then stays).
        bool setPreferenceValue(const std::string& value);
        // An index above 3 changes nothing and is logged.
        void setPreferenceAttribute(PreferenceAttribute attribute, bool value);

    private:
        friend class PreferenceOverlay;
        Edited(Preference* whole, const Preference* defaults, Change* change)
            : m_pWhole(whole), m_pDefault(defaults), m_pChange(change)
        {
        }

        Preference* m_pWhole;
        const Preference* m_pDefault;
        Change* m_pChange;
    };

    PreferenceOverlay();
    ~PreferenceOverlay();
    PreferenceOverlay(const PreferenceOverlay&) = delete;
    PreferenceOverlay& operator=(const PreferenceOverlay&) = delete;

    // The set's preference of the id (PreferenceInfoBase::getPreference, with its log
    // lines). Empty when the id is not in the set or the set was released.
    Found find(PreferenceId id) const;
    // The same, to be changed.
    Edited edit(PreferenceId id);
    // PreferenceInfoBase::movePreference for the set's preference of the id, with
    // its checks and log lines.
    bool move(PreferenceId id, unsigned& position);
    // The whole set, built at the first call; null when the set was released or the
    // defaults could not be built. Owned by the overlay.
    PreferenceInfo* full();
    // Back to the catalogue defaults.
    void reset();
    // Drops the set: afterwards it holds no preference until reset.
    void release();

private:
    // The set's change of the id, if it has one.
    const Change* changeOf(PreferenceId id) const;
    // The shared default set; null when a preference could not be built.
    static const PreferenceInfo* defaults();
    PreferenceInfo* built() const { return m_built.load(std::memory_order_acquire); }

    bool m_released = false;
    // The preferences changed before the whole set was built, a few per profile: a
    // list node each, which stays where it is while more are added.
    static_assert(UnknownPreference <= 0xff, "every id fits a byte");
    std::forward_list<Change> m_changes;
    // The top-level preferences in display order, once one was moved.
    std::vector<std::uint8_t> m_order;
    // The whole set: m_pFull owns it, m_built publishes it to readers. One lock of the
    // process (PreferenceOverlay.cpp) guards the building of every overlay's set: a
    // set is built rarely, and a profile's settings hold an overlay each.
    std::unique_ptr<PreferenceInfo> m_pFull;
    std::atomic<PreferenceInfo*> m_built{nullptr};
};
