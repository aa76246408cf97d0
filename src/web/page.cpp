/*
 * Answers the page's requests and translates between its JSON messages and the core's types.
 * PageServer::serve sends GET to the embedded assets and then to the handler's files, camera
 * frames straight to the handler, and events through parsePageEvent to the handler, whose reply
 * serializeReply turns back into JSON. lastSeq_ is the state kept between requests: it makes event
 * numbers increase until a newly loaded page starts again at 1. Effects are plain JSON objects
 * told apart by their "type" key.
 */
#include "web/page.hpp"

#include "web/assets.hpp"

#include "core/json_fields.hpp"

#include <iostream>
#include <optional>

namespace orp::web {
namespace {

// The type is set last, so it would replace an argument that happened to be called "type".
Effect makeEffect(std::string_view type, json::object args) {
  args["type"] = type;
  return Effect{std::move(args)};
}

std::string text(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// PageServer::serve passes each response through here, errors included by way of plain. The
// headers are appended, so those a handler's file brings along are kept. With nosniff the browser
// goes by the declared content type, and no-store keeps responses out of its cache.
SchemeResponse withSecurityHeaders(SchemeResponse response) {
  response.headers.emplace_back("Content-Security-Policy", PageServer::contentSecurityPolicy());
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

SchemeResponse plain(int status, std::string body) {
  return withSecurityHeaders({status, "text/plain; charset=utf-8", std::move(body), {}});
}

// A side of 1 to kMaxCameraFrameSide pixels written in decimal digits only.
std::optional<int> frameSide(std::string_view text) {
  // Four digits at most keep n at 9999 or below, so the sum cannot overflow before the range
  // check. "640" builds up as 6, 64, 640.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxCameraFrameSide) return std::nullopt;
  return n;
}

// "/__frame/640/480" with exactly that many bytes.
std::optional<CameraFrame> cameraFrameOf(std::string_view path, std::string body) {
  constexpr std::string_view kPrefix = "/__frame/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto width = frameSide(path.substr(0, slash));
  // Everything after the first slash must be digits, so a further segment or a trailing slash
  // makes the height invalid.
  const auto height = frameSide(path.substr(slash + 1));
  // One byte per pixel: "/__frame/640/480" needs exactly 307200 bytes. Code reading the pixels can
  // then rely on width times height.
  if (!width || !height || body.size() != static_cast<std::size_t>(*width) * *height)
    return std::nullopt;
  return CameraFrame{*width, *height, std::move(body)};
}

}  // namespace

Effect Effect::redirect(std::string_view path) {
  return makeEffect("redirect", {{"path", path}});
}
Effect Effect::navigate(std::string_view path) {
  return makeEffect("navigate", {{"path", path}});
}
Effect Effect::alert(std::string_view text) {
  return makeEffect("alert", {{"text", text}});
}
Effect Effect::print(std::string_view documentHtml, std::string_view paper) {
  return makeEffect("print", {{"html", documentHtml}, {"paper", paper}});
}
Effect Effect::download(std::string_view fileName, std::string_view mimeType,
                        std::string_view bytes) {
  return makeEffect("download", {{"name", fileName}, {"mime", mimeType}, {"data", bytes}});
}
Effect Effect::downloadBase64(std::string_view fileName, std::string_view mimeType,
                              std::string_view base64Bytes) {
  // The "encoding" key is what sets this apart from download. Binary bytes have to travel this way
  // because the reply is JSON text, which must be valid UTF-8.
  return makeEffect(
      "download",
      {{"name", fileName}, {"mime", mimeType}, {"data", base64Bytes}, {"encoding", "base64"}});
}
Effect Effect::exportPng(std::string_view selector, std::string_view fileName) {
  return makeEffect("exportPng", {{"selector", selector}, {"name", fileName}});
}
Effect Effect::openExternal(std::string_view url, std::string_view doneAction) {
  auto effect = makeEffect("openExternal", {{"url", url}});
  // Without a follow-up action the key is left out altogether, rather than sent as an empty
  // string.
  if (!doneAction.empty()) effect.value["done"] = doneAction;
  return effect;
}
Effect Effect::focus(std::string_view elementId) {
  return makeEffect("focus", {{"id", elementId}});
}
Effect Effect::cameraStart(std::string_view videoId, int idealWidth, int idealHeight,
                           std::string_view failAction) {
  return makeEffect("cameraStart", {{"video", videoId},
                                    {"width", idealWidth},
                                    {"height", idealHeight},
                                    {"failAction", failAction}});
}
Effect Effect::cameraStop() {
  return makeEffect("cameraStop", {});
}
Effect Effect::reveal(std::string_view elementId) {
  return makeEffect("reveal", {{"id", elementId}});
}
Effect Effect::reportPainted(std::string_view path) {
  return makeEffect("reportPainted", {{"path", path}});
}

std::string PageEvent::field(std::string_view name) const {
  return orp::fields::text(fields.if_contains(name));
}

std::string PageEvent::arg(std::string_view name) const {
  return orp::fields::text(args.if_contains(name));
}

std::optional<PageEvent> parsePageEvent(std::string_view body) {
  boost::system::error_code ec;
  // With an error code the parser reports malformed input through ec instead of throwing.
  json::value parsed = json::parse(body, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const json::object& o = parsed.as_object();
  PageEvent event;
  // A missing, fractional or textual number leaves seq at 0, which the next check refuses along
  // with negative ones.
  if (auto* seq = o.if_contains("seq"); seq && seq->is_int64()) event.seq = seq->as_int64();
  if (event.seq < 1) return std::nullopt;
  const std::string type = text(o, "type");
  if (type == "navigate")
    event.kind = PageEvent::Kind::Navigate;
  else if (type == "action")
    event.kind = PageEvent::Kind::Action;
  else if (type == "render")
    event.kind = PageEvent::Kind::Render;
  else if (type == "online")
    event.kind = PageEvent::Kind::Connectivity;
  else
    return std::nullopt;
  // The path always ends up with a leading slash: "" becomes "/" and "eleves" becomes "/eleves".
  event.path = text(o, "path");
  if (event.path.empty() || event.path.front() != '/') event.path = "/" + event.path;
  event.action = text(o, "action");
  // Only the number and the type can make an event invalid. From here on, a field that is absent
  // or of the wrong type keeps its default: empty objects, and online as true.
  if (auto* args = o.if_contains("args"); args && args->is_object()) event.args = args->as_object();
  if (auto* f = o.if_contains("fields"); f && f->is_object()) event.fields = f->as_object();
  if (auto* online = o.if_contains("online"); online && online->is_bool())
    event.online = online->as_bool();
  return event;
}

// seq repeats the number of the event being answered, and the effects keep the order in which the
// handler listed them.
std::string serializeReply(std::int64_t seq, const PageReply& reply) {
  json::array effects;
  for (const auto& effect : reply.effects) effects.emplace_back(effect.value);
  return json::serialize(
      json::object{{"seq", seq}, {"html", reply.html.str()}, {"effects", effects}});
}

const char* PageServer::contentSecurityPolicy() {
  // Scripts only from the application's own files; server-rendered documents live in sandboxed
  // srcdoc frames, which inherit this policy.
  // Images may also come from the school server: the logos its sessions name.
  return "default-src orp:; script-src orp:; style-src orp: 'unsafe-inline'; "
         "img-src orp: data: blob: http: https:; font-src orp: data:; connect-src orp:; "
         "frame-src orp: about:; "
         "object-src 'none'; base-uri 'none'; form-action 'none'";
}

Task<SchemeResponse> PageServer::serve(SchemeRequest request) {
  if (request.method == "GET") {
    // Embedded assets come first, so a handler's file with the same path would never be reached.
    if (auto asset = findAsset(request.path))
      co_return withSecurityHeaders({200, asset->contentType, std::move(asset->body), {}});
    if (auto file = handler_.file(request.path)) co_return withSecurityHeaders(std::move(*file));
    co_return plain(404, "Introuvable");
  }
  // Frames carry no sequence number and leave lastSeq_ alone, so they can arrive between events
  // without making one look late. Their size is bounded by the pixel check, not by kMaxEventBytes.
  if (request.method == "POST" && request.path.starts_with("/__frame/")) {
    auto frame = cameraFrameOf(request.path, std::move(request.body));
    if (!frame) co_return plain(400, "Image illisible");
    handler_.cameraFrame(std::move(*frame));
    co_return plain(200, "");
  }
  if (request.method != "POST" || request.path != "/__event")
    co_return plain(405, "Méthode refusée");
  // Tested before parsing, so an oversized body costs no JSON work.
  if (request.body.size() > kMaxEventBytes) co_return plain(413, "Événement trop volumineux");
  auto event = parsePageEvent(request.body);
  if (!event) co_return plain(400, "Événement illisible");
  // Copied now because the event is moved into the handler before the reply needs its number.
  const auto seq = event->seq;
  // A reload restarts the count. With lastSeq_ at 57, a navigation numbered 1 is accepted and sets
  // it back to 1, while an action numbered 1 is refused. Gaps are allowed: 60 may follow 57, but
  // 58 is then too late.
  const bool pageLoaded = seq == 1 && event->kind == PageEvent::Kind::Navigate;
  // A late or replayed event would act on a screen the user has already left.
  if (seq <= lastSeq_ && !pageLoaded) co_return plain(409, "Événement hors d’ordre");
  // Recorded before the handler is awaited, so an event arriving while it is suspended is compared
  // with this one. An event whose handler throws is used up as well: sending the same number again
  // gets 409, unless it is the navigation of a new page.
  lastSeq_ = seq;
  try {
    PageReply reply = co_await handler_.handle(std::move(*event));
    co_return withSecurityHeaders({200, "application/json", serializeReply(seq, reply), {}});
  } catch (const std::exception& e) {
    // The handler shows its own error screen; reaching this point is a programming error.
    std::cerr << "ORP Tamuri Desktop: page event failed: " << e.what() << '\n';
    co_return plain(500, e.what());
  }
}

}  // namespace orp::web
