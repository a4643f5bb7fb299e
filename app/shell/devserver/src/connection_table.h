#pragma once
// The development server's open connections: their count against the bound, and the order it
// makes room in. At the bound a closed connection that has not yet left is taken first (its
// descriptor is already given back); then a lingering one (refused or done, its client still
// sending), the one lingering longest; then the one that has waited longest without a whole
// request. A connection whose request is whole, or being answered, is never closed to make room.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/intrusive/list.hpp>

namespace quenra::devserver {

class ConnectionTable {
 public:
  enum class Standing : std::uint8_t { busy, waiting, lingering, closed };

  // One connection, on the table's list from `join` to `leave`, in the order of its last change
  // of standing; the link is guarded by the table's lock. Its standing is its own, read by the
  // table as it makes room: the table keeps no copy of it.
  class Member : public boost::intrusive::list_base_hook<> {
   public:
    virtual ~Member() = default;
    // Read on the thread that admits connections, the one that changes it.
    virtual Standing standing() const noexcept = 0;
    // A share in it, or none once its last owner has let go (its destructor is on its way to
    // `leave`, on another thread perhaps).
    virtual std::shared_ptr<Member> share() noexcept = 0;
    // Called on no lock once the table chose it to make room: closes the connection if it still
    // waits or lingers.
    virtual void close_to_make_room() = 0;
  };

  explicit ConnectionTable(std::size_t bound) : bound_(bound) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Counts one more connection in. At the bound, one that is closed, lingers or waits is chosen
  // to make room and given in `to_close`, for the caller to close; with none, false, and the new
  // one is not counted.
  bool admit(std::shared_ptr<Member>& to_close);
  // The connection admitted last is made: on the list, at its end.
  void join(Member& member) noexcept;
  // Its standing changed: to the end of the list.
  void moved(Member& member) noexcept;
  // A connection that ends: off the list, and no longer counted.
  void leave(Member& member) noexcept;
  // One admitted that never became a connection (out of memory as it was made).
  void uncount() noexcept;

  std::size_t open() const;
  std::size_t bound() const { return bound_; }

 private:
  const std::size_t bound_;
  // Every caller is on the io thread but `leave`: a session's destructor may run on a call thread
  // (session.h).
  mutable std::mutex mutex_;
  boost::intrusive::list<Member, boost::intrusive::constant_time_size<false>> members_;
  std::size_t open_ = 0;
};

}  // namespace quenra::devserver
