#pragma once
// The development server's open connections: their count against the bound, and the lists it
// makes room from. At the bound a lingering connection (one refused or done, whose client
// still sends) is closed first, the one lingering longest; then the one that has waited
// longest without a whole request. A connection whose request is whole, or being answered, is
// never closed to make room.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace quenra {

class ConnectionTable {
 public:
  enum class Standing : std::uint8_t { busy, waiting, lingering };

  // What the table knows of one connection; guarded by the table's lock.
  class Member {
   public:
    virtual ~Member() = default;
    // Called on no lock once the table took it off to make room: closes the connection if it
    // still waits or lingers.
    virtual void close_to_make_room() = 0;

   private:
    friend class ConnectionTable;
    Standing standing_ = Standing::busy;
    std::list<std::weak_ptr<Member>>::iterator at_;
  };

  explicit ConnectionTable(std::size_t bound) : bound_(bound) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Counts one more connection in. At the bound, one that lingers or waits is taken off to
  // make room and given in `to_close`, for the caller to close; with none, false, and the new
  // one is not counted.
  bool admit(std::shared_ptr<Member>& to_close);
  // Its standing now: on the list of its kind, at the end, or on none while busy. Throws only
  // when out of memory; it is then on no list (its deadlines still end it).
  void set(const std::shared_ptr<Member>& member, Standing standing);
  // A connection that ends: off its list, and no longer counted.
  void leave(Member& member) noexcept;
  // One admitted that never became a connection (out of memory as it was made).
  void uncount() noexcept;

  std::size_t open() const;
  std::size_t bound() const { return bound_; }

 private:
  std::list<std::weak_ptr<Member>>& list_of(Standing standing) {
    return standing == Standing::lingering ? lingering_ : waiting_;
  }
  void unlist(Member& member) noexcept;

  const std::size_t bound_;
  // Every caller is on the io thread but `leave`: a session's destructor may run on a call thread
  // (session.h).
  mutable std::mutex mutex_;
  std::list<std::weak_ptr<Member>> waiting_;
  std::list<std::weak_ptr<Member>> lingering_;
  std::size_t open_ = 0;
};

}  // namespace quenra
