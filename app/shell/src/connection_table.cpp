#include "connection_table.h"

namespace quenra {

bool ConnectionTable::admit(std::shared_ptr<Member>& to_close) {
  std::lock_guard lock(mutex_);
  if (open_ >= bound_) {
    // One whose last owner is gone is passed over: it leaves the list as its destructor runs.
    for (auto* list : {&lingering_, &waiting_}) {
      for (auto it = list->begin(); !to_close && it != list->end(); ++it) to_close = it->lock();
    }
    if (to_close) unlist(*to_close);
    if (!to_close) return false;
  }
  ++open_;
  return true;
}

void ConnectionTable::set(const std::shared_ptr<Member>& member, Standing standing) {
  std::lock_guard lock(mutex_);
  if (member->standing_ == standing && standing != Standing::busy) {
    // To the end of its list: it waits afresh.
    auto& list = list_of(standing);
    list.splice(list.end(), list, member->at_);
    return;
  }
  unlist(*member);
  if (standing == Standing::busy) return;
  auto& list = list_of(standing);
  member->at_ = list.insert(list.end(), member);
  member->standing_ = standing;
}

void ConnectionTable::leave(Member& member) noexcept {
  std::lock_guard lock(mutex_);
  unlist(member);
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

void ConnectionTable::unlist(Member& member) noexcept {
  if (member.standing_ != Standing::busy) list_of(member.standing_).erase(member.at_);
  member.standing_ = Standing::busy;
}

}  // namespace quenra
