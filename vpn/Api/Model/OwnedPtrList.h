#pragma once

#include <list>
#include <memory>

// A list of pointers that owns what they point to: the form in which the
// statistics record hands its lists to the application (std::list<T*>&). The
// list is the only owner: emptying or destroying it deletes every element, and a
// copy holds its own copies of the non-null elements. An element put straight
// into items() passes to the list.
template <class T> class OwnedPtrList
{
public:
    OwnedPtrList() = default;
    OwnedPtrList(const OwnedPtrList& other) { copyFrom(other); }
    OwnedPtrList& operator=(const OwnedPtrList& other)
    {
        if (this != &other)
        {
            copyFrom(other);
        }
        return *this;
    }
    ~OwnedPtrList() { clear(); }

    std::list<T*>& items() { return m_items; }
    const std::list<T*>& items() const { return m_items; }

    void add(std::unique_ptr<T> element) { m_items.push_back(element.release()); }

    void clear()
    {
        for (T* element : m_items)
        {
            std::unique_ptr<T> owned(element);
        }
        m_items.clear();
    }

private:
    void copyFrom(const OwnedPtrList& other)
    {
        clear();
        for (const T* element : other.m_items)
        {
            if (element != nullptr)
            {
                add(std::make_unique<T>(*element));
            }
        }
    }

    std::list<T*> m_items;
};
