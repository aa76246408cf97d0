/*
 * Builds HTML by appending to one string, out_, and turns paths and addresses into Url values.
 * Text and attribute values pass through appendEscaped on their way in, while tag names, attribute
 * names and literal markup are copied as they stand. The writing methods return the same Html, so
 * calls chain in page order. Nothing checks that open and close are paired: the caller must match
 * them.
 */
#include "web/html.hpp"

#include <cctype>

namespace orp::web {
namespace {

// Only the text is lower-cased, so the prefix must already be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Right-to-left letters and the explicit direction marks, embeddings, overrides and isolates:
// text holding any of them can reorder what surrounds it unless it is isolated.
bool isDirectional(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200E || c == 0x200F || c == 0x061C ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isUnreservedInPath(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
}

}  // namespace

bool needsBidiIsolation(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the sequence length; 1 here means a stray continuation byte.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A stray byte or a sequence cut off by the end of the text is stepped over one byte at a
    // time, so the loop below never reads past the end.
    if (length == 1 || i + length > text.size()) {
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits. For D7 90, 0xD7 & 0x1F is 0x17; shifted by 6 and
    // joined with 0x10 it gives U+05D0, a right-to-left letter.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (isDirectional(c)) return true;
    i += length;
  }
  return false;
}

namespace {

// Escaped straight into the page being written: no text of its own for each value.
void appendEscaped(std::string& out, std::string_view text) {
  for (;;) {
    // A single pass: "a<b" appends "a", then "&lt;", then goes on with "b". Entities already
    // written are not scanned again, so their & is not escaped twice.
    const auto special = text.find_first_of("&<>\"'");
    out.append(text.substr(0, special));
    if (special == std::string_view::npos) return;
    switch (text[special]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += "&#39;";
    }
    text.remove_prefix(special + 1);
  }
}

}  // namespace

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendEscaped(out, text);
  return out;
}

namespace {

void appendEncodedPath(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    // The slash stays literal so that segments remain separate; other bytes are encoded singly, so
    // a two-byte C3 A9 becomes %C3%A9.
    if (isUnreservedInPath(c)) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

}  // namespace

Url Url::route(std::string_view path) {
  std::string text = "#";
  appendEncodedPath(text, path);
  return Url(std::move(text));
}

Url Url::file(std::string_view path, std::string_view version) {
  std::string text = "orp://app";
  if (!path.starts_with('/')) text += '/';
  appendEncodedPath(text, path);
  text += "?v=";
  // Encoding ? & and # keeps the version from ending the query or adding a parameter to it.
  appendEncodedPath(text, version);
  return Url(std::move(text));
}

std::optional<Url> Url::external(std::string_view address) {
  // Browsers ignore leading spaces and control characters before the scheme; so do we.
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= ' ')
    address.remove_prefix(1);
  for (std::string_view scheme : {"http://", "https://", "data:image/", "blob:"})
    if (startsWithNoCase(address, scheme)) {
      // Browsers drop tabs and line breaks inside a URL, so an address holding one would not be
      // read as written; even a trailing one refuses it.
      if (address.find_first_of("\r\n\t") != std::string_view::npos) return std::nullopt;
      return Url(std::string(address));
    }
  return std::nullopt;
}

void Html::writeAttrs(Attrs attrs) {
  for (const Attr& attr : attrs) {
    if (!attr.present) continue;
    out_ += ' ';
    out_ += attr.name;
    // A flag is its bare name: its presence alone means true.
    if (attr.isFlag) continue;
    out_ += "=\"";
    appendEscaped(out_, attr.value);
    out_ += '"';
  }
}

Html& Html::open(Literal tag, Attrs attrs) {
  out_ += '<';
  out_ += tag.view();
  writeAttrs(attrs);
  out_ += '>';
  return *this;
}

Html& Html::close(Literal tag) {
  out_ += "</";
  out_ += tag.view();
  out_ += '>';
  return *this;
}

Html& Html::element(Literal tag, Attrs attrs, std::string_view content) {
  open(tag, attrs);
  // These elements hold text only: markup inside them would be shown or dropped.
  const bool textOnly = tag.view() == "textarea" || tag.view() == "option" ||
                        tag.view() == "title" || tag.view() == "bdi";
  // For bdi this also avoids a second, nested bdi from text().
  if (textOnly)
    appendEscaped(out_, content);
  else
    text(content);
  return close(tag);
}

Html& Html::empty(Literal tag, Attrs attrs) {
  out_ += '<';
  out_ += tag.view();
  writeAttrs(attrs);
  out_ += '>';
  return *this;
}

Html& Html::text(std::string_view content) {
  // Names typed anywhere may carry right-to-left text or direction overrides; isolated, they
  // cannot reorder the labels and figures around them.
  const bool isolate = needsBidiIsolation(content);
  if (isolate) out_ += "<bdi>";
  appendEscaped(out_, content);
  if (isolate) out_ += "</bdi>";
  return *this;
}

Html& Html::sandboxedFrame(Attrs attrs, std::string_view document) {
  // The sandbox comes before the caller's attributes because an HTML parser keeps the first of two
  // attributes with the same name.
  out_ += "<iframe sandbox=\"\"";
  writeAttrs(attrs);
  out_ += " srcdoc=\"";
  appendEscaped(out_, document);
  out_ += "\"></iframe>";
  return *this;
}

Html& Html::raw(Literal markup) {
  out_ += markup.view();
  return *this;
}

Html& Html::append(const Html& other) {
  // The other builder's content is already escaped; escaping it again would show its tags as text.
  out_ += other.out_;
  return *this;
}

}  // namespace orp::web
