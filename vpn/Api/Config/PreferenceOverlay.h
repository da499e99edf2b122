#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Api/Config/PreferenceBase.h"

class PreferenceInfo;

// The preference set of client-initialization settings, kept as its changes to
// the catalogue defaults. Every set starts as the full default set (every
// preference valid here, at its catalogue default and flags); a profile changes
// only a few of them. So one default set, built when the first overlay is made,
// is shared by all overlays for reading, and an overlay copies a preference only
// when it is edited, and records where its top-level preferences are moved. The
// whole set is built from the defaults and these changes when it is first asked
// for; from then on the overlay works on it.
//
// Reads may come from several threads once the owner has filled the set: building
// the whole set is guarded, and reading never changes the overlay. Edits, moves,
// reset and release come from the owner only, as with any preference set.
class PreferenceOverlay
{
public:
    PreferenceOverlay();
    ~PreferenceOverlay();
    PreferenceOverlay(const PreferenceOverlay&) = delete;
    PreferenceOverlay& operator=(const PreferenceOverlay&) = delete;

    // The set's preference of the id (PreferenceInfoBase::getPreference, with its
    // log lines): valid until the next edit, reset or release. Null when the id is
    // not in the set or the set was released.
    const Preference* find(PreferenceId id) const;
    // The same, to be changed: an unchanged default is copied first.
    Preference* edit(PreferenceId id);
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
    // The shared default set; null when a preference could not be built.
    static const PreferenceInfo* defaults();
    PreferenceInfo* built() const { return m_built.load(std::memory_order_acquire); }

    bool m_released = false;
    // Preferences changed before the whole set was built, each a copy of its default.
    std::map<PreferenceId, std::unique_ptr<Preference>> m_edited;
    // The top-level preferences in display order, once one was moved.
    std::vector<PreferenceId> m_order;
    // The whole set: m_pFull owns it, m_built publishes it to readers.
    std::mutex m_buildLock;
    std::unique_ptr<PreferenceInfo> m_pFull;
    std::atomic<PreferenceInfo*> m_built{nullptr};
};
