#pragma once

#include <utility>

// Holds one acquisition of a singleton or multiton instance: takes it from the
// class's acquireInstance at construction (the arguments are passed on) and gives
// it back with releaseInstance when it goes. The pointer is null when no instance
// exists; holders test it and report their family's NO_INSTANCE code.
template <class T> class CInstanceSmartPtr
{
public:
    template <class... Args>
    explicit CInstanceSmartPtr(Args&&... args) : m_pInstance(T::acquireInstance(std::forward<Args>(args)...))
    {
    }
    virtual ~CInstanceSmartPtr()
    {
        if (m_pInstance != nullptr)
        {
            m_pInstance->releaseInstance();
        }
    }
    CInstanceSmartPtr(const CInstanceSmartPtr&) = delete;
    CInstanceSmartPtr& operator=(const CInstanceSmartPtr&) = delete;

    T* get() const { return m_pInstance; }
    T* operator->() const { return m_pInstance; }
    T& operator*() const { return *m_pInstance; }
    explicit operator bool() const { return m_pInstance != nullptr; }

private:
    T* m_pInstance;
};
