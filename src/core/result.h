/*
 * Carries success or failure in a return value: returning a plain value or err(...) picks the
 * matching alternative through Result's implicit constructors. Callers check ok() before reading
 * either side. The macros do that check and pass a failure up, converting its error to the outer
 * function's error type.
 */
#pragma once
// Result<T, E>: a value or an error, in the spirit of std::expected (which g++ 12 lacks).
// Lower layers use E = std::string (a message their caller wraps into a code);
// command bodies use E = CommandError.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavro {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
// Preferred over the template for literals, so err("x") holds a std::string, not a pointer; e must
// not be null.
inline Err<std::string> err(const char* e) { return Err<std::string>{e}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Takes whatever T can be built from; Result and T themselves are excluded so the other
  // constructors handle them.
  template <class U,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                                     !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the side that is not held throws std::bad_variant_access, through * and -> too.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

// With no value to store, a flag marks failure; E must be default-constructible, and error() after
// success gives that default instead of throwing.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> e) : failed_(true), e_(std::move(e.error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  bool failed_ = false;
  E e_{};
};

}  // namespace tavro

// TAVRO_TRY(var, expr): evaluate expr (a Result); on failure return its error from the
// enclosing function, else bind the value to `var`.
#define TAVRO_CONCAT_INNER(a, b) a##b
// The extra step expands __LINE__ before ## pastes it.
#define TAVRO_CONCAT(a, b) TAVRO_CONCAT_INNER(a, b)
// Expands to several statements, so it cannot be the body of an unbraced if; two on one line of
// the same scope would clash.
#define TAVRO_TRY(var, expr)                                                    \
  auto TAVRO_CONCAT(tavro_try_, __LINE__) = (expr);                             \
  if (!TAVRO_CONCAT(tavro_try_, __LINE__).ok())                                 \
    return ::tavro::err(std::move(TAVRO_CONCAT(tavro_try_, __LINE__)).error()); \
  var = std::move(TAVRO_CONCAT(tavro_try_, __LINE__)).value()
#define TAVRO_TRY_VOID(expr)                                                      \
  do {                                                                            \
    auto tavro_try_v_ = (expr);                                                   \
    if (!tavro_try_v_.ok()) return ::tavro::err(std::move(tavro_try_v_).error()); \
  } while (0)
