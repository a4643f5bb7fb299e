#pragma once
// One small result type for every layer: a value or an error, never an exception across layers.
#include <string>
#include <utility>
#include <variant>

namespace quenra {

template <class T, class E = std::string>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(v_); }
  E& error() { return std::get<1>(v_); }

 private:
  template <std::size_t I, class A>
  Result(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
  std::variant<T, E> v_;
};

// Builds the failure of any Result<T, E> from its error: `return Err{e};` reads well in readers.
template <class E>
struct Err {
  E error;
  template <class T>
  operator Result<T, E>() && {  // NOLINT: implicit on purpose
    return Result<T, E>::failure(std::move(error));
  }
};
template <class E>
Err(E) -> Err<E>;

}  // namespace quenra
