/*
 * Answers requests on the vaxel scheme, either by running a command (paths under /__ipc/) or by
 * looking up an embedded asset. A command request passes the caller check, an asynchronous read of
 * its body, the joining of parts and the choice of how its arguments are read, and then goes to
 * route_call. IpcRequest carries the call through these steps. Once the caller is accepted, each
 * path must end in answer_ipc, which finishes the request and drops the reference that handle_ipc
 * took. The callbacks hold App by bare address, so it has to outlive the web context.
 */
#include "app/asset_scheme.h"

#include <libsoup/soup.h>

#include <cctype>
#include <memory>

#include "app/call_router.h"
#include "app/command_channel.h"
#include "app/page_origin.h"
#include "app/text_call.h"
#include "assets/asset_table.h"
#include "bridge/call_args.h"
#include "bridge/call_secret.h"
#include "files/utf8_text.h"
#include "platform/web_url.h"

namespace vaxel {
namespace {

// The closing slash is part of the prefix, so "/__ipc" alone is looked up as an asset.
constexpr std::string_view kIpcPrefix = "/__ipc/";

void respond(WebKitURISchemeRequest* request, const App& app, guint status, const std::string& mime,
             std::string body) {
  // WebKit can read the stream after this function returns, so the body moves to the heap, and the
  // GBytes deletes it with its last reference.
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Once headers are set WebKit drops the content type unless it is among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", app.context.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, which is why they are not released with the
  // objects below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Ends the request as a failed load with a GIO error, where respond() would give the page an HTTP
// status and a body.
void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Names are stored in lower case, so lookups must use lower-case keys. When a header is repeated,
// the last value visited wins.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        (*static_cast<std::map<std::string, std::string>*>(data))[ascii_lower(name)] = value;
      },
      &out);
  return out;
}

// `request` is an owned reference but there is no destructor to drop it: answer_ipc does that.
// `app` is borrowed.
struct IpcRequest {
  App* app;
  WebKitURISchemeRequest* request;
  CommandCall call;
};

// Call it once per accepted request: it finishes the request and gives up its reference, so
// `request` must not be used afterwards. Every Error answer becomes status 400, whatever went
// wrong.
void answer_ipc(App& app, WebKitURISchemeRequest* request, const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Error:
      respond(request, app, 400, "text/plain; charset=utf-8", answer.error);
      break;
    case Answer::Kind::Bytes:
      respond(request, app, 200, "application/octet-stream", answer.bytes);
      break;
    case Answer::Kind::Value:
      respond(request, app, 200, "application/json", json_text(answer.value));
      break;
    case Answer::Kind::Text:
      // A Text answer already holds JSON in `bytes`, so it skips json_text.
      respond(request, app, 200, "application/json", answer.bytes);
      break;
  }
  g_object_unref(request);
}

// A part of a long body: kept until its last part, which brings the whole
// body. True when the call is to run now, with `body` whole.
bool gather_parts(IpcRequest& ipc, std::string& body) {
  auto& headers = ipc.call.headers;
  auto label = headers.find(std::string(kBodyPartHeader));
  if (label == headers.end()) return true;
  // Only the presence of the "more" header counts, not its value. It is erased here, and the label
  // below, so the command sees the headers of an ordinary call.
  bool more = headers.erase(std::string(kBodyMoreHeader)) > 0;
  auto whole = ipc.app->body_parts.add(label->second, std::move(body), more);
  headers.erase(label);
  if (!whole) {
    answer_ipc(*ipc.app, ipc.request, Answer::failure(whole.error()));
    return false;
  }
  // The part was stored but others are still to come. The page gets a JSON null, so this request
  // completes without running the command.
  if (!whole->has_value()) {
    answer_ipc(*ipc.app, ipc.request, Answer::of(Json()));
    return false;
  }
  body = std::move(**whole);
  return true;
}

void run_ipc(std::unique_ptr<IpcRequest> ipc, std::string body) {
  if (!gather_parts(*ipc, body)) return;
  // operator[] adds an empty entry when the header is missing, and an empty type fails both JSON
  // tests. Those tests compare the start only, so "application/json; charset=utf-8" counts as
  // JSON.
  auto content_type = ipc->call.headers["content-type"];
  const CommandSpec* spec = ipc->app->commands.find(ipc->call.name);
  if (content_type.rfind("application/json", 0) == 0 && spec && spec->runs != Runs::Main) {
    // A command that runs off the main thread reads its arguments there.
    ipc->call.args_text = ArgsText::of(std::move(body));
  } else if (content_type.rfind("application/json", 0) == 0) {
    // Main-thread commands are parsed here, and so are names the table does not know. Bad
    // arguments are answered before routing.
    auto args = parse_call_args(ipc->call.name, body);
    if (!args) {
      answer_ipc(*ipc->app, ipc->request, Answer::failure(args.error()));
      return;
    }
    ipc->call.args = std::move(args).value();
  } else if (is_text_call(ipc->call.headers)) {
    auto args = text_call_args(ipc->call.name, ipc->call.headers, std::move(body));
    if (!args) {
      answer_ipc(*ipc->app, ipc->request, Answer::failure(args.error()));
      return;
    }
    ipc->call.args = std::move(args).value();
  } else {
    // Any other content type leaves the body as raw bytes for the command.
    ipc->call.body = std::move(body);
  }
  // `ipc` is destroyed when this function returns, while the reply may come later, so the lambda
  // captures these two pointers instead. The reference taken in handle_ipc keeps the request alive
  // until then.
  App* app = ipc->app;
  WebKitURISchemeRequest* request = ipc->request;
  route_call(*app, std::move(ipc->call), [app, request](Answer a) { answer_ipc(*app, request, a); });
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that handle_ipc released to the asynchronous read, so the early
  // return frees it too.
  std::unique_ptr<IpcRequest> ipc(static_cast<IpcRequest*>(data));
  GOutputStream* sink = G_OUTPUT_STREAM(source);
  GError* error = nullptr;
  g_output_stream_splice_finish(sink, result, &error);
  if (error) {
    g_error_free(error);
    g_object_unref(sink);
    answer_ipc(*ipc->app, ipc->request, Answer::failure("invalid request body"));
    return;
  }
  // Stealing the bytes requires a closed stream, which the CLOSE_TARGET flag of the splice
  // ensures.
  GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(sink));
  gsize size = 0;
  const char* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // g_bytes_get_data may give null for an empty body, so "" stands in for it.
  std::string body(data_ptr ? data_ptr : "", size);
  g_bytes_unref(bytes);
  g_object_unref(sink);
  run_ipc(std::move(ipc), std::move(body));
}

std::string header_or_empty(const std::map<std::string, std::string>& headers, const std::string& name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The byte channel belongs to the main page's top frame alone. The view tells
// the browser pane apart; frames of the main view share it, so the request must
// also come from the page's own origin and carry the launch's call secret. A
// cross-origin request is refused before its command runs, whatever CORS would
// later hide from the caller.
bool ipc_caller_trusted(const App& app, WebKitURISchemeRequest* request,
                        const std::map<std::string, std::string>& headers) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  // `page` is the address of the view's page, not of the frame that sent the request, so the
  // origin is examined separately below.
  if (view != app.view || !page || !is_page_url(page) || !method || std::string_view(method) != "POST") return false;
  auto origin = headers.find("origin");
  // A request without an Origin header goes on to the secret check; one that has it must match
  // exactly.
  if (origin != headers.end() && origin->second != kPageOriginName) return false;
  return call_secret_matches(app.call_secret, header_or_empty(headers, std::string(kCallSecretHeader)));
}

void handle_ipc(App& app, WebKitURISchemeRequest* request, std::string_view path) {
  auto headers = request_headers(request);
  if (!ipc_caller_trusted(app, request, headers)) {
    respond(request, app, 403, "text/plain; charset=utf-8", std::string(kRefusedMessage));
    return;
  }
  auto ipc = std::make_unique<IpcRequest>();
  ipc->app = &app;
  // The body read and the command can outlast on_request, so the request needs a reference of its
  // own.
  ipc->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  // The name arrives escaped: "/__ipc/plugin%3Aa%7Cb" gives "plugin:a|b".
  ipc->call.name = percent_decode(path.substr(kIpcPrefix.size()));
  // The secret has done its work, so it is not passed on to the command.
  headers.erase(std::string(kCallSecretHeader));
  ipc->call.headers = std::move(headers);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    run_ipc(std::move(ipc), {});
    return;
  }
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  // release() hands the call to on_body_read, so `ipc` is null from here on. The splice holds its
  // own reference to `body`; `sink` is released in the callback.
  g_output_stream_splice_async(sink, body,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, on_body_read, ipc.release());
  g_object_unref(body);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  App& app = *static_cast<App*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_url(uri)) {
    refuse(request, G_IO_ERROR_NOT_FOUND, "unknown host");
    return;
  }
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  // substr stops at the end of a shorter path, so "/a" simply compares unequal.
  if (path.substr(0, kIpcPrefix.size()) == kIpcPrefix) {
    handle_ipc(app, request, path);
    return;
  }
  if (path == "/" || path.empty()) path = "/index.html";
  auto asset = find_asset(path);
  if (!asset) {
    refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  respond(request, app, 200, asset->mime, std::move(asset->bytes));
}

}  // namespace

void register_asset_scheme(App& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "vaxel", on_request, &app, nullptr);
  // Makes WebKit treat the scheme as secure, so its content does not count as mixed content.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vaxel");
}

}  // namespace vaxel
