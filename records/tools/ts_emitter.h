#pragma once
// TypeScript declarations of the records' JSON forms, walked from the same declarations the
// JSON machinery uses (describe.h), so the page's types follow every change of a record.
//
// A Policy says what the declarations cannot:
//   using may_be_null = TypeList<...>;  records whose numbers the page reads as MaybeNumber
//   using own_name = TypeList<...>;     struct variants declared as an interface of their own
//                                       (named by the variant) instead of inline
//   static constexpr auto text_enums    tuple of TextEnum<&T::member, E>: a text field that
//                                       holds the name of a unit enum E
//   static constexpr auto notes         tuple of Note<&T::member>: a doc comment on a field
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "quenra/json/kinds.h"

namespace quenra::ts {

template <class... T>
struct TypeList {};

template <class T, class List>
struct Contains;
template <class T, class... U>
struct Contains<T, TypeList<U...>> : std::bool_constant<(std::is_same_v<T, U> || ...)> {};

template <auto Member, class E>
struct TextEnum {};

template <auto Member>
struct Note {
  std::string_view text;
};

// The unqualified name of an enum type, from the compiler's own spelling of it.
template <class T>
constexpr std::string_view type_name() {
  return json::detail::unqualified(json::detail::template_argument(__PRETTY_FUNCTION__, "T = "));
}

// "struct Piston" gives "Piston"; "struct variant MassEntry::AxleSplit" gives "MassEntry" as
// the enum and "AxleSplit" as the variant.
inline std::string_view record_name(std::string_view expected) {
  const auto space = expected.rfind(' ');
  const auto colons = expected.rfind("::");
  return expected.substr(colons == std::string_view::npos ? space + 1 : colons + 2);
}
inline bool is_struct_variant(std::string_view expected) { return expected.starts_with("struct variant "); }

template <class Policy>
class Emitter {
 public:
  // Declares each T and everything it refers to, each once, dependencies first.
  template <class... T>
  void declare() {
    ((void)ref<T>(false), ...);
  }

  // The type of a value of T where it is used: a named type by its name, declaring it (and what
  // it refers to) first when it is not declared yet.
  template <class T>
  std::string use() {
    return ref<T>(false);
  }

  const std::string& text() const { return out_; }

 private:
  template <class T>
  std::string ref(bool maybe_null) {
    using namespace json::detail;
    if constexpr (std::is_same_v<T, double>) {
      return maybe_null ? "MaybeNumber" : "number";
    } else if constexpr (Unsigned<T>) {
      return "number";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (Raw<T>) {
      return "unknown";
    } else if constexpr (Optional<T>) {
      const std::string inner = ref<typename OptionalKind<T>::inner>(maybe_null);
      return inner == "MaybeNumber" ? inner : inner + " | null";
    } else if constexpr (List<T>) {
      const std::string element = ref<typename ListKind<T>::element>(maybe_null);
      return (element.find(" | ") == std::string::npos ? element : "(" + element + ")") + "[]";
    } else if constexpr (FixedArray<T>) {
      const std::string element = ref<typename FixedArrayKind<T>::element>(maybe_null);
      std::string tuple = "[";
      for (std::size_t i = 0; i < FixedArrayKind<T>::size; ++i) tuple += (i ? ", " : "") + element;
      return tuple + "]";
    } else if constexpr (DoublePair<T>) {
      const std::string element = ref<double>(maybe_null);
      return "[" + element + ", " + element + "]";
    } else if constexpr (UnitEnumType<T>) {
      const std::string name(type_name<T>());
      if (begin(name)) {
        std::vector<std::string> arms;
        for (const auto n : names_of<T>()) arms.push_back(quoted(n));
        finish(union_type(name, arms));
      }
      return name;
    } else if constexpr (VariantEnumType<T>) {
      return variant_enum<T>();
    } else if constexpr (RecordType<T>) {
      if (is_struct_variant(json::Record<T>::expected) && !Contains<T, typename Policy::own_name>::value) {
        return object<T>(false);
      }
      const std::string name(record_name(json::Record<T>::expected));
      if (begin(name)) {
        finish("export interface " + name + " " + object<T>(true) + "\n");
      }
      return name;
    } else {
      static_assert(sizeof(T) == 0, "a value kind the JSON machinery does not know");
    }
  }

  // Record T's fields as an object type: one field a line for an interface of its own, on
  // one line for an inline struct variant.
  template <class T>
  std::string object(bool block) {
    constexpr bool maybe_null = Contains<T, typename Policy::may_be_null>::value;
    std::string body;
    json::detail::for_each_field<T>([&](const auto& field) {
      using M = typename std::remove_cvref_t<decltype(field)>::member_type;
      std::string type = text_enum(field.member);
      if (type.empty()) type = ref<M>(maybe_null);
      std::string note(find_note(field.member));
      if (field.presence == json::Presence::Defaulted) {
        note += std::string(note.empty() ? "" : " ") + "Read as its default when absent; always written.";
      }
      const std::string decl = std::string(field.key) + ": " + type;
      if (block) {
        if (!note.empty()) body += "  /** " + note + " */\n";
        body += "  " + decl + ";\n";
      } else {
        body += (body.empty() ? "" : "; ") + decl;
      }
    });
    return block ? "{\n" + body + "}" : "{ " + body + " }";
  }

  static std::string quoted(std::string_view name) {
    std::string text = "\"";
    text += name;
    text += '"';
    return text;
  }

  // "export type Name = A | B;", one alternative a line when that is too wide.
  static std::string union_type(const std::string& name, const std::vector<std::string>& arms) {
    std::string line = "export type " + name + " =";
    for (std::size_t i = 0; i < arms.size(); ++i) line += (i ? " | " : " ") + arms[i];
    if (line.size() + 1 <= kLineWidth) return line + ";\n";
    line = "export type " + name + " =";
    for (const auto& a : arms) line += "\n  | " + a;
    return line + ";\n";
  }

  template <class V>
  std::string variant_enum() {
    std::string enum_name;
    std::vector<std::string> arms;
    [&]<std::size_t... I>(std::index_sequence<I...>) { (arms.push_back(arm<V, I>(enum_name)), ...); }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    if (enum_name.empty()) {
      throw std::logic_error("a data enum needs a struct variant to give it its name");
    }
    if (begin(enum_name)) finish(union_type(enum_name, arms));
    return enum_name;
  }

  template <class V, std::size_t I>
  std::string arm(std::string& enum_name) {
    using A = std::variant_alternative_t<I, V>;
    std::string content;
    if constexpr (json::detail::NewtypeAlt<A>) {
      using M = std::remove_cvref_t<decltype(std::declval<A>().*json::Newtype<A>::member)>;
      content = ref<M>(false);
    } else {
      const std::string_view expected = json::Record<A>::expected;
      const auto from = std::string_view("struct variant ").size();
      enum_name = std::string(expected.substr(from, expected.rfind("::") - from));
      content = ref<A>(false);
    }
    std::string text = "{ ";
    text += json::detail::names_of<V>()[I];
    text += ": ";
    text += content;
    text += " }";
    return text;
  }

  template <class Member>
  std::string text_enum(Member member) {
    std::string type;
    std::apply(
        [&](const auto&... entry) {
          (
              [&]<auto M, class E>(const TextEnum<M, E>&) {
                if constexpr (std::is_same_v<decltype(M), Member>) {
                  if (M == member) type = ref<E>(false);
                }
              }(entry),
              ...);
        },
        Policy::text_enums);
    return type;
  }

  template <class Member>
  static std::string_view find_note(Member member) {
    std::string_view text;
    std::apply(
        [&](const auto&... entry) {
          (
              [&]<auto M>(const Note<M>& note) {
                if constexpr (std::is_same_v<decltype(M), Member>) {
                  if (M == member) text = note.text;
                }
              }(entry),
              ...);
        },
        Policy::notes);
    return text;
  }

  // A named type is declared once: begin() is false when it already is (or is on its way).
  bool begin(const std::string& name) { return started_.insert(name).second; }
  void finish(const std::string& declaration) { out_ += "\n" + declaration; }

  static constexpr std::size_t kLineWidth = 120;
  std::set<std::string> started_;
  std::string out_;
};

}  // namespace quenra::ts
