#pragma once
// How a session parses a request: Beast's parser over a body that reserves nothing ahead of its
// bytes, and that ends a head it cannot hold with an error instead of a throw.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional/optional.hpp>
#include <boost/system/error_code.hpp>

#include "quenra/devserver/limits.h"

namespace quenra::devserver {

// What ends a head beside Beast's own errors: no memory to keep a part of it.
enum class ParseError : std::uint8_t { out_of_memory = 1 };

inline const boost::system::error_category& parse_error_category() noexcept {
  struct Category final : boost::system::error_category {
    const char* name() const noexcept override { return "quenra.request"; }
    std::string message(int) const override { return "no memory for a part of the request"; }
  };
  static const Category category;
  return category;
}

inline boost::system::error_code make_error_code(ParseError error) noexcept {
  return {static_cast<int>(error), parse_error_category()};
}

}  // namespace quenra::devserver

template <>
struct boost::system::is_error_code_enum<quenra::devserver::ParseError> : std::true_type {};

namespace quenra::devserver {

// Beast's string body, but its reader reserves nothing for a declared length: the session
// grows the string itself as the bytes come, each step counted in the budget before it is parsed.
struct ArrivingBody {
  using value_type = std::string;
  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      // Room was made for these before they were parsed (BodyRead::make_room_for_arrived).
      std::size_t n = 0;
      for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        n += buffer.size();
      }
      ec = {};
      return n;
    }
    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Request = boost::beast::http::request<ArrivingBody>;

// Beast's parser, which would throw on a header field too large for its fields to hold (past
// kLimits.field_limit), or when there is no memory to keep one; here either ends the head with an
// error instead: header_limit, or ParseError::out_of_memory.
class RequestParser final : public boost::beast::http::request_parser<ArrivingBody> {
  static_assert(kLimits.field_limit + 2 <= UINT16_MAX, "a field and its line's end within Beast's 16-bit size");

 public:
  bool field_too_large() const { return field_too_large_; }

  // What the parser is fed for: the head, or the whole message.
  enum class Until : std::uint8_t { head, message };
  // Puts what `buffer` holds into the parser, consuming what it used, until it has parsed as far
  // as `until`, needs more bytes, uses none, or fails. Returns the failure; needing more is none.
  boost::beast::error_code put_from(boost::beast::flat_buffer& buffer, Until until) {
    boost::beast::error_code ec;
    while (!(until == Until::head ? is_header_done() : is_done()) && buffer.size() > 0) {
      const std::size_t used = put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == boost::beast::http::error::need_more) return {};
      if (ec || used == 0) return ec;
    }
    return ec;
  }

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override {
    if (name_string.size() > kLimits.field_limit || value.size() > kLimits.field_limit) {
      field_too_large_ = true;
      ec = boost::beast::http::error::header_limit;
      return;
    }
    try {
      get().insert(name, name_string, value);
    } catch (const std::bad_alloc&) {
      ec = ParseError::out_of_memory;
    }
  }

  bool field_too_large_ = false;
};

}  // namespace quenra::devserver
