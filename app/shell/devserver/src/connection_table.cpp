#include "connection_table.h"

namespace quenra::devserver {

bool ConnectionTable::admit(std::shared_ptr<Member>& to_close) {
  std::lock_guard lock(mutex_);
  if (open_ >= bound_) {
    // The list is in the order of the last change of standing: the first of a standing is the
    // one that has had it longest. One whose last owner is gone is passed over: it leaves the
    // list as its destructor runs.
    for (const Standing wanted : {Standing::closed, Standing::lingering, Standing::waiting}) {
      for (auto it = members_.begin(); !to_close && it != members_.end(); ++it) {
        if (it->standing() == wanted) to_close = it->share();
      }
    }
    if (!to_close) return false;
    // Off the list until it leaves, so that it is not chosen again.
    members_.erase(members_.iterator_to(*to_close));
  }
  ++open_;
  return true;
}

void ConnectionTable::join(Member& member) noexcept {
  std::lock_guard lock(mutex_);
  members_.push_back(member);
}

void ConnectionTable::moved(Member& member) noexcept {
  std::lock_guard lock(mutex_);
  if (!member.is_linked()) return;  // chosen to make room
  members_.erase(members_.iterator_to(member));
  members_.push_back(member);
}

void ConnectionTable::leave(Member& member) noexcept {
  std::lock_guard lock(mutex_);
  if (member.is_linked()) members_.erase(members_.iterator_to(member));
  --open_;
}

void ConnectionTable::uncount() noexcept {
  std::lock_guard lock(mutex_);
  --open_;
}

std::size_t ConnectionTable::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace quenra::devserver
