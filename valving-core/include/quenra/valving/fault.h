#pragma once
// A precondition of the physics that only a wrong call can break. The command handler catches it
// and answers its text as the command's error.
#include <stdexcept>

namespace quenra {

struct PhysicsFault : std::logic_error {
  using std::logic_error::logic_error;
};

}  // namespace quenra
