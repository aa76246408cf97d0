#pragma once
// Typed HTML writer: every text and attribute value is escaped, raw markup can only come from
// string literals, and URL attributes only from a Url that the builder accepted.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orp::web {

namespace detail {
consteval bool sameText(const char* a, const char* b) {
  while (*a && *b && *a == *b) ++a, ++b;
  return *a == *b;
}
consteval bool isUrlAttribute(const char* name) {
  for (const char* url : {"href", "src", "action", "formaction", "srcset", "poster", "xlink:href",
                          "background", "cite", "data", "srcdoc"})
    if (sameText(name, url)) return true;
  return false;
}
consteval bool isEventAttribute(const char* name) {
  return name[0] == 'o' && name[1] == 'n';
}
}  // namespace detail

// Markup written in the code itself; the consteval constructor refuses anything but a literal.
class Literal {
 public:
  template <std::size_t N>
  consteval Literal(const char (&text)[N]) : text_(text, N - 1) {}
  std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// An attribute name that may take plain text: never a URL attribute, never an event handler.
class AttrName {
 public:
  consteval AttrName(const char* name) : name_(name) {
    if (detail::isUrlAttribute(name)) throw "URL attributes take an orp::web::Url";
    if (detail::isEventAttribute(name)) throw "inline event handlers are not allowed";
  }
  std::string_view view() const { return name_; }

 private:
  std::string_view name_;
};

class UrlAttrName {
 public:
  consteval UrlAttrName(const char* name) : name_(name) {
    if (!detail::isUrlAttribute(name)) throw "not a URL attribute";
  }
  std::string_view view() const { return name_; }

 private:
  std::string_view name_;
};

// A URL that may stand in href/src: an in-application route, a file the core serves, http(s),
// data:image/ or blob:.
class Url {
 public:
  // "#/eleves/12" for the route "/eleves/12"; the path's segments are percent-encoded.
  static Url route(std::string_view path);
  // "orp://app/photos/eleves/12?v=3f2a" for the path "/photos/eleves/12" and the version "3f2a":
  // a file the core serves (PageHandler::file). The version names its content, so that the page
  // fetches it again when it changes. Both are percent-encoded.
  static Url file(std::string_view path, std::string_view version);
  // Accepts only http:, https:, data:image/ and blob: addresses.
  static std::optional<Url> external(std::string_view address);
  const std::string& text() const { return text_; }

 private:
  explicit Url(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct Attr {
  Attr(AttrName n, std::string_view v) : name(n.view()), value(v) {}
  Attr(AttrName n, const std::string& v) : name(n.view()), value(v) {}
  Attr(AttrName n, const char* v) : name(n.view()), value(v) {}
  Attr(AttrName n, long long v) : name(n.view()), value(std::to_string(v)) {}
  Attr(AttrName n, int v) : name(n.view()), value(std::to_string(v)) {}
  // A boolean attribute (checked, disabled, ...) written only when present is true.
  Attr(AttrName n, bool present) : name(n.view()), isFlag(true), present(present) {}
  // An attribute written only when it has a value (see valueIf).
  Attr(AttrName n, std::optional<std::string_view> v)
      : name(n.view()), value(v.value_or(std::string_view())), present(v.has_value()) {}
  Attr(UrlAttrName n, const Url& url) : name(n.view()), value(url.text()) {}

  std::string_view name;
  std::string value;
  bool isFlag = false;
  bool present = true;
};

using Attrs = std::initializer_list<Attr>;

// The value of an attribute that only some elements of a kind carry.
inline std::optional<std::string_view> valueIf(bool present, std::string_view value) {
  return present ? std::optional<std::string_view>(value) : std::nullopt;
}

class Html {
 public:
  Html() = default;

  Html& open(Literal tag, Attrs attrs = {});
  Html& close(Literal tag);
  // An element holding only escaped text.
  Html& element(Literal tag, Attrs attrs, std::string_view text);
  Html& element(Literal tag, std::string_view text) { return element(tag, {}, text); }
  // A void element (input, img, br, meta).
  Html& empty(Literal tag, Attrs attrs = {});
  // Escaped text; inside <bdi> when it holds right-to-left letters or direction controls.
  Html& text(std::string_view text);
  Html& raw(Literal markup);
  // A document from elsewhere (a server-rendered receipt) shown in an inline frame that may run
  // no script, submit no form and never share the application's origin: sandbox="" with the
  // document as srcdoc, escaped like any attribute value.
  Html& sandboxedFrame(Attrs attrs, std::string_view document);
  Html& append(const Html& other);

  const std::string& str() const { return out_; }
  std::string release() { return std::move(out_); }
  bool isEmpty() const { return out_.empty(); }

 private:
  void writeAttrs(Attrs attrs);
  std::string out_;
};

// True when the text holds right-to-left letters or Unicode direction controls.
bool needsBidiIsolation(std::string_view text);

// Escapes &, <, >, " and ' for text and double-quoted attribute values alike.
std::string escapeHtml(std::string_view text);

// An RAII element: opened now, closed when the scope ends.
class Element {
 public:
  Element(Html& html, Literal tag, Attrs attrs = {}) : html_(html), tag_(tag) {
    html_.open(tag, attrs);
  }
  ~Element() { html_.close(tag_); }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

 private:
  Html& html_;
  Literal tag_;
};

}  // namespace orp::web
