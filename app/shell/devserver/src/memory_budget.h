#pragma once
// The bytes the development server holds for its clients at once, across every connection:
// the bodies as they arrive (and the buffers of long heads), and, in a share of their own, the
// replies. Each part keeps a reserve that only small takers may use, so no mix of large ones
// can keep a page's small calls or small replies from finding room. A reply larger than the
// replies' share for large ones is let in when it is the only large reply held: it waits its
// turn, and is never refused for good.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace quenra::devserver {

struct BudgetBounds {
  std::size_t bodies;         // bodies and long heads held at once
  std::size_t body_reserve;   // of those, what only small bodies may take
  std::size_t small_body;     // a body declared at most this long is small
  std::size_t replies;        // replies held at once
  std::size_t reply_reserve;  // of those, what only small replies may take
  std::size_t small_reply;    // a reply at most this long is small
};

class MemoryBudget {
 public:
  enum class Part : std::uint8_t { body, small_body, reply, small_reply };

  // Bytes held until it is destroyed (or released).
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)), part_(other.part_) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        part_ = other.part_;
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    std::size_t bytes() const { return bytes_; }
    void release() noexcept;
    // Gives back what is beyond `bytes`.
    void shrink_to(std::size_t bytes) noexcept;
    // Takes `more` into this one (both of one budget and part, or this one empty).
    void absorb(Hold&& more) noexcept;

   private:
    friend class MemoryBudget;
    Hold(MemoryBudget* budget, std::size_t bytes, Part part) : budget_(budget), bytes_(bytes), part_(part) {}

    MemoryBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
    Part part_ = Part::body;
  };
  // Told, on no lock, that the room it waited for is its now.
  using Granted = std::function<void(Hold)>;

  explicit MemoryBudget(const BudgetBounds& bounds) : bounds_(bounds) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  const BudgetBounds& bounds() const { return bounds_; }

  // Room for the next `bytes` of a body now, or none: then `granted` is called with it once it
  // is there, unless `waiter` withdraws first. Large bodies are let in first come first served;
  // a small one passes them. Throws only when out of memory.
  std::optional<Hold> take_or_wait(std::size_t bytes, bool small, const void* waiter, Granted granted);
  // Whether `waiter` was still waiting; its room, if it came, is on its way to it otherwise.
  bool withdraw(const void* waiter);
  // Room for a long head's buffer now, or none; it is taken as a large body's.
  std::optional<Hold> try_take(std::size_t bytes);
  // Room for a reply now, or none; one up to the small size may take the replies' reserve.
  std::optional<Hold> try_take_reply(std::size_t bytes);
  // Room for a reply; a large one that finds none now waits for it until `until` (or
  // `stop_waits`), and the large ones that wait are let in in the order they came. A small one
  // never waits. Throws only when out of memory.
  std::optional<Hold> take_reply(std::size_t bytes, std::chrono::steady_clock::time_point until);
  // Ends every wait in `take_reply`, now and after: the server stops.
  void stop_waits();

  // Whether a large reply would find any room now.
  bool room_for_large_reply() const;
  // Called, on no lock, each time a reply gives its room back. Set before any reply is taken.
  void on_reply_room(std::function<void()> hook) { reply_room_hook_ = std::move(hook); }

  std::size_t bodies_held() const;
  std::size_t replies_held() const;

 private:
  struct Waiting {
    const void* waiter;
    std::size_t bytes;
    bool small;
    Granted granted;
  };
  struct Held {
    std::size_t all = 0;    // the part's whole
    std::size_t large = 0;  // what large takers hold of it
  };

  bool fits(const Held& held, std::size_t capacity, std::size_t reserve, std::size_t bytes, bool small) const {
    if (held.all + bytes > capacity) return false;
    return small || held.large + bytes <= capacity - reserve;
  }
  // A small reply fits the reserve whatever large replies hold; a large one its share, or the
  // whole when no other large reply is held.
  bool reply_fits(std::size_t bytes, bool small) const {
    if (small) {
      return replies_.all + bytes <= bounds_.replies || replies_.all - replies_.large + bytes <= bounds_.reply_reserve;
    }
    return fits(replies_, bounds_.replies, bounds_.reply_reserve, bytes, false) || replies_.large == 0;
  }
  Held& held_of(Part part) { return part == Part::reply || part == Part::small_reply ? replies_ : bodies_; }
  void count(Part part, std::size_t bytes);
  void give(std::size_t bytes, Part part) noexcept;

  const BudgetBounds bounds_;
  mutable std::mutex mutex_;
  std::list<Waiting> waiting_;
  Held bodies_;
  Held replies_;
  std::condition_variable reply_room_;
  std::list<const void*> large_replies_waiting_;  // in the order they came
  bool stopped_ = false;
  std::function<void()> reply_room_hook_;
};

}  // namespace quenra::devserver
