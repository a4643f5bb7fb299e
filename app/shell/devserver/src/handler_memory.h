#pragma once
// Memory set aside for one handler's operation at a time, so that making it takes nothing from
// the heap. A handler that another thread hands to the io thread (a call's answer, the room a
// body waited for) lives in it: the thread that hands it over has no one to tell of a failure,
// and the connection would wait for an answer that never comes. So does a connection's read,
// whose making must not fail halfway (session.h). The memory is free again once the handler is
// taken out to run. A second handler meanwhile takes the heap's memory as usual.
#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

#include <boost/asio/execution/allocator.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/require.hpp>

namespace quenra::devserver {

// Room for an operation of `Size` bytes.
template <std::size_t Size>
class BasicHandlerMemory {
 public:
  static constexpr std::size_t kSize = Size;

  template <class T>
  class Allocator {
   public:
    using value_type = T;
    explicit Allocator(BasicHandlerMemory& memory) noexcept : memory_(&memory) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : memory_(other.memory_) {}  // NOLINT(google-explicit-constructor)

    T* allocate(std::size_t n) {
      static_assert(sizeof(T) <= kSize && alignof(T) <= alignof(std::max_align_t), "the handler fits its memory");
      if (n == 1 && !memory_->taken_.exchange(true, std::memory_order_acquire)) {
        return static_cast<T*>(static_cast<void*>(memory_->bytes_));
      }
      return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept {
      if (static_cast<void*>(block) == static_cast<void*>(memory_->bytes_)) {
        memory_->taken_.store(false, std::memory_order_release);
      } else {
        ::operator delete(block);
      }
    }
    template <class U>
    bool operator==(const Allocator<U>& other) const noexcept {
      return memory_ == other.memory_;
    }

   private:
    template <class>
    friend class Allocator;
    BasicHandlerMemory* memory_;
  };

  BasicHandlerMemory() = default;
  BasicHandlerMemory(const BasicHandlerMemory&) = delete;
  BasicHandlerMemory& operator=(const BasicHandlerMemory&) = delete;

  // Has `handler` run on the io context of `executor` (never inline), its operation in this
  // memory. The executor must be the io context's own: a type-erased one wraps the handler once
  // more, on the heap.
  template <class Executor, class Handler>
  void post(const Executor& executor, Handler&& handler) {
    namespace execution = boost::asio::execution;
    boost::asio::prefer(boost::asio::require(executor, execution::blocking.never),
                        execution::allocator(Allocator<void>(*this)))
        .execute(std::forward<Handler>(handler));
  }

 private:
  alignas(std::max_align_t) unsigned char bytes_[kSize];
  std::atomic<bool> taken_{false};
};

// Room for the operation that carries a handler of a few pointers from another thread.
using HandlerMemory = BasicHandlerMemory<128>;

}  // namespace quenra::devserver
