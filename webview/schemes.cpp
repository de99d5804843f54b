// The URI schemes of the shell (built-in files, "asset", raw invokes), the script-message side of
// the invoke channel and the navigation policy. All GTK/WebKit calls here run on the main thread.
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/asset_protocol.h"
#include "webview/plugin_args.h"
#include "webview/uri.h"

// ---- a GInputStream over one slice of an open file (read on WebKit's own threads) --------------

struct WebviewFileSliceStream {
  // The parent instance must come first, since GObject treats a pointer to this struct as a
  // pointer to its parent.
  GInputStream parent;
  // Owned by the stream and deleted in finalize. It is a pointer because GObject allocates the
  // instance without running C++ constructors.
  webview::FileSlice* slice;
  // Bytes already delivered, counted from the start of the slice and not of the file.
  std::uint64_t position;
};
struct WebviewFileSliceStreamClass {
  GInputStreamClass parent_class;
};

// Generates the get_type function and the parent class pointer, and expects the class_init and
// init functions below under exactly these names.
G_DEFINE_TYPE(WebviewFileSliceStream, webview_file_slice_stream, G_TYPE_INPUT_STREAM)

static gssize webview_file_slice_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                                             GError** error) {
  auto* self = reinterpret_cast<WebviewFileSliceStream*>(stream);
  // Cannot wrap below zero: `count` is capped to what is left, so the position never passes the
  // length.
  const std::uint64_t left = self->slice->length - self->position;
  // For a GInputStream, 0 means a regular end of the data.
  if (left == 0) return 0;
  if (count > left) count = static_cast<gsize>(left);
  ssize_t n;
  do {
    // pread takes its offset as an argument and leaves the descriptor's own position alone, so
    // streams sharing one FileHandle do not disturb each other.
    n = ::pread(self->slice->file->fd(), buffer, count, static_cast<off_t>(self->slice->offset + self->position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno), "reading a local file: %s", std::strerror(errno));
    return -1;
  }
  // Returning 0 would look like a regular end although fewer bytes were delivered than the
  // announced length, so this is an error.
  if (n == 0) {  // the file shrank under us
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "reading a local file: unexpected end");
    return -1;
  }
  self->position += static_cast<std::uint64_t>(n);
  return n;
}

// Deleting the slice drops its share of the FileHandle, and the last share closes the descriptor.
// The parent's finalize must run afterwards to release the instance itself.
static void webview_file_slice_stream_finalize(GObject* object) {
  delete reinterpret_cast<WebviewFileSliceStream*>(object)->slice;
  G_OBJECT_CLASS(webview_file_slice_stream_parent_class)->finalize(object);
}

static void webview_file_slice_stream_class_init(WebviewFileSliceStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = webview_file_slice_stream_read;
  G_OBJECT_CLASS(klass)->finalize = webview_file_slice_stream_finalize;
}

static void webview_file_slice_stream_init(WebviewFileSliceStream* self) {
  self->slice = nullptr;
  self->position = 0;
}

namespace webview {
namespace {

// Returns a new stream reference that the caller must release, and sets `length` to the size of
// the body. An in-memory body is moved out of `response`.
GInputStream* stream_for(Response& response, gint64& length) {
  if (response.file) {
    auto* stream = static_cast<WebviewFileSliceStream*>(g_object_new(webview_file_slice_stream_get_type(), nullptr));
    // The copy shares the FileHandle, so the descriptor stays open until WebKit has let go of the
    // stream, even after the response is gone.
    stream->slice = new FileSlice(*response.file);
    length = static_cast<gint64>(response.file->length);
    return G_INPUT_STREAM(stream);
  }
  // The vector moves to the heap so that the GBytes can own it without copying the data; the free
  // function deletes it with the last reference.
  auto* bytes = new Bytes(std::move(response.body));
  length = static_cast<gint64>(bytes->size());
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<Bytes*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// Finishes `request` with `response` and drops the request's reference. Main thread.
void finish(WebKitURISchemeRequest* request, Response response) {
  gint64 length = 0;
  GInputStream* stream = stream_for(response, length);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // A length given by the response wins, in whatever case its name is written; adding another
  // would send the header twice.
  if (!find_header(response.headers, "Content-Length"))
    soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  // Replaces instead of appending, so `mime` overrides a Content-Type listed among the response's
  // headers.
  soup_message_headers_replace(headers, "Content-Type", response.mime.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_object_unref(request);
}

// Copies what the handlers need into plain values, so that pool threads never have to touch the
// WebKit objects. Main thread.
SchemeRequest read_request(App::Impl& impl, WebKitURISchemeRequest* request) {
  SchemeRequest out;
  out.uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->emplace_back(name, value);
        },
        &out.headers);
  }
  if (Window* w = impl.window_for_view(webkit_uri_scheme_request_get_web_view(request))) out.label = w->label();
  return out;
}

// Runs `make` on the blocking pool and finishes the request with its answer on the main thread.
void answer_off_main(App::Impl& impl, WebKitURISchemeRequest* request, std::function<Response(const SchemeRequest&)> make) {
  // Keeps the request alive while the pool works; finish() releases this reference.
  g_object_ref(request);
  SchemeRequest req = read_request(impl, request);
  // Held weakly: when the queue is gone by the time the answer is ready, nothing is posted.
  std::weak_ptr<MainQueue> queue = impl.queue;
  impl.app.spawn_blocking([req = std::move(req), request, make = std::move(make), queue] {
    auto response = std::make_shared<Response>();
    // This status, with an empty body, is what the page gets when `make` ends without an answer to
    // assign.
    response->status = 500;
    run_guarded("scheme request", [&] { *response = make(req); });
    if (auto q = queue.lock()) q->post([request, response] { finish(request, std::move(*response)); });
  });
}

void on_file_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  answer_off_main(impl, request, [&impl](const SchemeRequest& req) {
    FileProvider provider;
    {
      // The provider is copied under the lock and called outside it, so a slow file read does not
      // hold up other requests or a change of provider.
      std::lock_guard lock(impl.provider_mutex);
      provider = impl.provider;
    }
    if (!provider) {
      Response r;
      r.status = 404;
      r.mime = "text/plain";
      return r;
    }
    return provider(req);
  });
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  answer_off_main(impl, request, [&impl](const SchemeRequest& req) { return serve_asset(req, impl.scope, impl.origin); });
}

// The page's origin differs from that of the invoke scheme, so the browser engine applies CORS:
// without the first header the page could not read the answer, and without the second it could not
// see which kind of reply it got.
Response ipc_response(App::Impl& impl, int status) {
  Response r;
  r.status = status;
  r.mime = "text/plain";
  r.headers.emplace_back("Access-Control-Allow-Origin", impl.origin);
  r.headers.emplace_back("Access-Control-Expose-Headers", kReplyKindHeader);
  r.headers.emplace_back("Vary", "Origin");
  return r;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  const SchemeRequest req = read_request(impl, request);
  g_object_ref(request);
  // A preflight is sent by the engine itself and carries no invoke key, so it is answered before
  // the key is looked at. The page may reuse the answer for 600 seconds.
  if (req.method == "OPTIONS") {
    Response r = ipc_response(impl, 204);
    r.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers", fmt::format("{}, Content-Type", kInvokeKeyHeader));
    r.headers.emplace_back("Access-Control-Max-Age", "600");
    finish(request, std::move(r));
    return;
  }
  std::weak_ptr<MainQueue> queue = impl.queue;
  // May run on another thread, so the answer is built and finished through the main queue. Each
  // call ends in finish(), which drops the reference taken above, so a request must be answered
  // once.
  const auto reply_to_page = [&impl, request, queue](Reply reply) {
    auto q = queue.lock();
    if (!q) return;
    q->post([&impl, request, reply = std::move(reply)]() mutable {
      Response r = ipc_response(impl, 200);
      switch (reply.kind) {
        case Reply::Kind::Json: {
          r.mime = "application/json";
          const std::string text = json_reply_text(reply);
          r.body.assign(text.begin(), text.end());
          r.headers.emplace_back(kReplyKindHeader, "json");
          break;
        }
        case Reply::Kind::Bytes:
          r.mime = "application/octet-stream";
          r.body = std::move(reply.bytes);
          r.headers.emplace_back(kReplyKindHeader, "bytes");
          break;
        // Errors also go out with status 200 and the text/plain type set by ipc_response; the kind
        // header is what tells them from results.
        case Reply::Kind::Error:
          r.body.assign(reply.error.begin(), reply.error.end());
          r.headers.emplace_back(kReplyKindHeader, "error");
          break;
      }
      finish(request, std::move(r));
    });
  };

  // The path names the command: "/plugin%3Amenu%7Cnew" becomes "plugin:menu|new". A path that
  // cannot be decoded leaves an empty command.
  std::string command = path_of(req.uri);
  if (command.starts_with('/')) command.erase(0, 1);
  command = percent_decode(command).value_or("");
  const char* page = webkit_web_view_get_uri(webkit_uri_scheme_request_get_web_view(request));
  // Created before the body is read, so that its responder can already report the failures below.
  Invocation inv{command, req.label, page ? page : "", Bytes{}, Responder(command, reply_to_page)};
  // Fetches an answer stored earlier: the prefix is 7 characters long, so ".reply/42" asks for
  // "42". This branch never reaches dispatch, so it has to compare the key itself.
  if (command.starts_with(".reply/")) {
    const std::string key = find_header(req.headers, kInvokeKeyHeader).value_or("");
    if (key.empty() || !keys_equal(key, impl.options.invoke_key)) {
      inv.responder.reject("invoke refused: the invoke key is missing or wrong");
    } else if (auto bytes = impl.take_stashed(command.substr(7))) {
      inv.responder.resolve_bytes(std::move(*bytes));
    } else {
      inv.responder.reject("the answer is no longer available");
    }
    return;
  }
  if (req.method != "POST") {
    inv.responder.reject("invoke refused: raw invokes are POST requests");
    return;
  }
  Bytes body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    guint8 chunk[65536];
    GError* error = nullptr;
    while (true) {
      // Reads on the main thread until the end (0) or a failure (-1). Both leave the loop, and
      // `error` tells them apart afterwards.
      const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
      if (n <= 0) break;
      body.insert(body.end(), chunk, chunk + n);
    }
    g_object_unref(stream);
    if (error) {
      inv.responder.reject(fmt::format("{}: reading the request body: {}", inv.command, error->message));
      g_clear_error(&error);
      return;
    }
  }
  inv.body = std::move(body);
  // A missing key header is passed on as an empty key.
  impl.dispatch(std::move(inv), find_header(req.headers, kInvokeKeyHeader).value_or(""));
}

}  // namespace

// Each callback gets `this` as plain user data with no destroy function, so the Impl must outlive
// the context's use of these schemes.
void App::Impl::register_schemes(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const std::string& scheme : {options.scheme, std::string("asset"), options.ipc_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), on_file_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, options.ipc_scheme.c_str(), on_ipc_request, this, nullptr);
}

// True tells WebKit that the decision was made here; false leaves other kinds, such as response
// decisions, to its default handling.
bool App::Impl::decide_policy(WebKitPolicyDecision* decision, int type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string scheme = scheme_of(url);
  // Only navigation inside a view can be allowed. A request for a new window always falls through,
  // even for the page's own origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_same_origin(url, origin) || url == "about:blank" || url == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return true;
  }
  webkit_policy_decision_ignore(decision);
  // An https link is thus stopped in the view and handed to the opener, while an address of any
  // other kind is only logged.
  if (is_openable_url(url)) {
    if (opener) run_guarded("opener", [&] { opener(url); });
  } else {
    log_line(fmt::format("navigation refused: {}", url));
  }
  return true;
}

}  // namespace webview
