// A reference to a callable, for interfaces that call back into their caller
// while it waits: unlike std::function it never allocates, so handing a
// lambda over cannot fail for lack of memory.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

template <class Signature>
class CFunctionRef;

template <class Result, class... Args>
class CFunctionRef<Result(Args...)> {
public:
    // Refers to callable, which must outlive every call through this reference.
    template <class Callable, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Callable>, CFunctionRef>>>
    CFunctionRef(Callable&& callable) noexcept
        : m_pObject(const_cast<void*>(static_cast<const void*>(std::addressof(callable))))
        , m_pCall([](void* object, Args... args) -> Result {
            return (*static_cast<std::add_pointer_t<Callable>>(object))(std::forward<Args>(args)...);
        })
    {
    }

    Result operator()(Args... args) const { return m_pCall(m_pObject, std::forward<Args>(args)...); }

private:
    void* m_pObject;
    Result (*m_pCall)(void*, Args...);
};
