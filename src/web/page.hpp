#pragma once
// The page protocol between the page script and the core: events in, HTML and effects out.
#include "core/async.hpp"
#include "core/signal.hpp"
#include "web/html.hpp"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orp::web {

namespace json = boost::json;

// Something the page (or the host through it) does after applying the HTML.
struct Effect {
  json::object value;

  static Effect redirect(std::string_view path);  // replaces the history entry
  // Goes to another route as a followed link does: the page left stays in the history.
  static Effect navigate(std::string_view path);
  static Effect alert(std::string_view text);
  // A whole printable document and its paper ("A4", "A4-landscape", "72mm", "58mm", "card").
  static Effect print(std::string_view documentHtml, std::string_view paper);
  static Effect download(std::string_view fileName, std::string_view mimeType,
                         std::string_view bytes);
  // A binary file (a spreadsheet): its bytes travel in base64, which the page decodes.
  static Effect downloadBase64(std::string_view fileName, std::string_view mimeType,
                               std::string_view base64Bytes);
  static Effect exportPng(std::string_view selector, std::string_view fileName);
  // The page posts `doneAction`, when given, once the host has handled the address (or failed).
  static Effect openExternal(std::string_view url, std::string_view doneAction = {});
  static Effect focus(std::string_view elementId);
  // Opens the camera (video only, at about that size) into the <video> of that id; the page posts
  // `failAction` when it cannot. cameraStop closes it.
  static Effect cameraStart(std::string_view videoId, int idealWidth, int idealHeight,
                            std::string_view failAction);
  static Effect cameraStop();
  // Scrolls the element into view, as little as needed, without moving the focus (a new row).
  static Effect reveal(std::string_view elementId);
  // Asks the page to tell the host once the screen it just received is on screen (the start
  // measurement: the host prints the moment for the benchmark reading its output).
  static Effect reportPainted(std::string_view path);
};

struct PageEvent {
  enum class Kind { Navigate, Action, Render, Connectivity };
  std::int64_t seq = 0;
  Kind kind = Kind::Render;
  std::string path = "/";  // the route, from the URL fragment
  std::string action;      // for Action: the data-action / data-submit / data-input name
  json::object args;       // data-arg-* values of the element
  json::object fields;     // named form controls of the enclosing form (or the whole page)
  bool online = true;      // navigator.onLine when the event was sent

  // A posted control's value, an element's data-arg-* value: as text, "" when absent.
  std::string field(std::string_view name) const;
  std::string arg(std::string_view name) const;
};

struct PageReply {
  Html html;
  std::vector<Effect> effects;
};

// Camera frames the page posts while a card is scanned: gray levels, one byte a pixel, row by
// row, never more than kMaxCameraFrameSide pixels on either side.
inline constexpr int kMaxCameraFrameSide = 640;
struct CameraFrame {
  int width = 0;
  int height = 0;
  std::string pixels;
};

struct SchemeRequest {
  std::string method = "GET";
  std::string path = "/";  // path part of orp://app/...
  std::string body;
};

struct SchemeResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the application core implements: it owns the screens and answers every event.
class PageHandler {
 public:
  virtual ~PageHandler() = default;
  virtual Task<PageReply> handle(PageEvent event) = 0;
  // The host's window was minimised or hidden (false), or shown again (true).
  virtual void windowVisibilityChanged(bool visible) {}
  // A file the core serves to the page (a photo kept in the catalog) by its path under
  // orp://app (query left out); nothing when there is none.
  virtual std::optional<SchemeResponse> file(std::string_view path) { return std::nullopt; }
  // A camera frame, outside the numbered events: it changes what is shown only through
  // rerenderRequested.
  virtual void cameraFrame(CameraFrame frame) {}
  // Emitted when background work changed what the current screen shows.
  Signal<> rerenderRequested;
};

// Largest event body the page may post: form values and arguments, never files.
inline constexpr std::size_t kMaxEventBytes = 4 * 1024 * 1024;

// Parses the JSON the page script posts; nullopt when it is not a well-formed event (not JSON,
// not UTF-8, an unknown type, or no positive sequence number).
std::optional<PageEvent> parsePageEvent(std::string_view body);
std::string serializeReply(std::int64_t seq, const PageReply& reply);

// Serves orp://app/: embedded assets and the handler's files for GET, page events for POST
// /__event. An event that is too large, unreadable, or older than one already handled gets an
// error status and never reaches the handler; a freshly loaded page starts its numbers again
// with a navigation.
// POST /__frame/{width}/{height} carries a camera frame's bytes; one of another size is refused.
class PageServer {
 public:
  explicit PageServer(PageHandler& handler) : handler_(handler) {}
  Task<SchemeResponse> serve(SchemeRequest request);
  static const char* contentSecurityPolicy();

 private:
  PageHandler& handler_;
  std::int64_t lastSeq_ = 0;
};

}  // namespace orp::web
