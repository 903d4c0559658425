/*
 * Bridges WebKit's custom-scheme requests to the core's handler. serve_scheme_request copies the
 * method, URI and headers, reads any body asynchronously, and dispatch hands the request to the
 * handler together with a responder. Each request lives in a shared PendingRequest whose final
 * release runs on the UI thread and fails the load if nothing answered it. Responses are posted to
 * the UI thread and turned into WebKit responses by make_scheme_response. Web views carry the
 * core's label as object data.
 */
#include "scheme_request.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string_view>
#include <utility>

#include "log.h"
#include "ui_thread.h"

namespace fw::gtk {
namespace {

constexpr const char* LABEL_KEY = "fw-webview-label";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One request in flight. Released on the UI thread only: WebKit's objects are not
// thread-safe even though their reference counts are.
struct PendingRequest {
  // Takes its own reference, so the request outlives WebKit's callback until the last holder lets
  // go.
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() {
    // Reached when every responder copy was dropped without an answer, or when the body could not
    // be read; WebKit still gets a finish, as an error.
    if (!answered) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no response");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
    g_object_unref(request);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  WebKitURISchemeRequest* request;
  bool answered = false;
};

std::shared_ptr<PendingRequest> hold(WebKitURISchemeRequest* request) {
  // When the last reference drops on another thread, such as the handler's worker, the deleter
  // moves the destructor onto the UI thread.
  return std::shared_ptr<PendingRequest>(new PendingRequest(request), [](PendingRequest* p) {
    if (is_ui_thread()) {
      delete p;
    } else {
      run_on_ui([p] { delete p; });
    }
  });
}

void answer(const std::shared_ptr<PendingRequest>& pending, UriSchemeResponse response) {
  // Only the first answer reaches WebKit and later ones are ignored; the destructor then sees
  // answered and skips the error.
  if (pending->answered) return;
  pending->answered = true;
  WebKitURISchemeResponse* native = make_scheme_response(std::move(response));
  webkit_uri_scheme_request_finish_with_response(pending->request, native);
  g_object_unref(native);
}

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* native = webkit_uri_scheme_request_get_http_headers(request);
  if (native == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, native);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // A header with no value is kept with an empty string.
    headers.emplace_back(name, value != nullptr ? value : "");
  }
  return headers;
}

void dispatch(const std::shared_ptr<PendingRequest>& pending, const NativeSchemeHandler& handler,
              UriSchemeRequest request) {
  std::string label = webview_label(webkit_uri_scheme_request_get_web_view(pending->request));
  // Because the responder captures pending, the request stays alive until the responder and all
  // its copies are released.
  UriSchemeResponder responder([pending](UriSchemeResponse response) {
    // Answers may come from any thread; WebKit takes them on the UI thread only.
    run_on_ui([pending, response = std::move(response)]() mutable { answer(pending, std::move(response)); });
  });
  handler(label, std::move(request), std::move(responder));
}

struct BodyRead {
  std::shared_ptr<PendingRequest> pending;
  NativeSchemeHandler handler;
  UriSchemeRequest request;
  GOutputStream* sink;
};

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Owns the BodyRead from here on, so it is freed however this callback returns.
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  guarded("reading a scheme request body", [&] {
    GError* error = nullptr;
    gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
    if (n < 0) {
      log_warn("scheme request body unreadable", error != nullptr ? error->message : "");
      g_clear_error(&error);
    } else {
      auto* memory = G_MEMORY_OUTPUT_STREAM(read->sink);
      const auto* bytes = static_cast<const char*>(g_memory_output_stream_get_data(memory));
      // An empty body can come back as a null data pointer; "" with size 0 then assigns nothing.
      read->request.body.assign(bytes != nullptr ? bytes : "", g_memory_output_stream_get_data_size(memory));
    }
    g_object_unref(read->sink);
    // Nulled so that the unref after the guarded block runs only when the block threw before this
    // point.
    read->sink = nullptr;
    if (n >= 0) dispatch(read->pending, read->handler, std::move(read->request));
    // An unreadable body leaves the request unanswered: releasing it fails the load.
  });
  if (read->sink != nullptr) g_object_unref(read->sink);
}

}  // namespace

std::string webview_label(WebKitWebView* view) {
  if (view == nullptr) return {};
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), LABEL_KEY));
  return label != nullptr ? label : "";
}

void set_webview_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), LABEL_KEY, g_strdup(label.c_str()), g_free);
}

WebKitURISchemeResponse* make_scheme_response(UriSchemeResponse response) {
  GInputStream* stream;
  gint64 length;
  if (response.body_is_static) {
    // Borrowed bytes live in the program's read-only data: hand them over as they are.
    length = static_cast<gint64>(response.static_body.size());
    // With a null free function the bytes are neither copied nor freed, so they must outlive the
    // stream.
    stream = g_memory_input_stream_new_from_data(response.static_body.data(), length, nullptr);
  } else {
    // An owned body moves into a heap string, which GBytes frees through the callback once the
    // stream lets go of the bytes.
    auto* owned = new std::string(std::move(response.owned_body));
    length = static_cast<gint64>(owned->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* native = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(native, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // A Content-Type header sets WebKit's content type and also stays in the header list.
    if (equals_ignoring_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(native, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(native, headers);  // takes ownership
  return native;
}

void serve_scheme_request(WebKitURISchemeRequest* request, NativeSchemeHandler handler) {
  auto pending = hold(request);
  UriSchemeRequest info;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method defaults to GET, and a missing URI to "".
  info.method = method != nullptr ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  info.uri = uri != nullptr ? uri : "";
  info.headers = request_headers(request);

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  // Without a body, the handler is called at once on the calling thread.
  if (body == nullptr) {
    dispatch(pending, handler, std::move(info));
    return;
  }
  // The body may come from a file or a pipe: read it without blocking the UI thread.
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  auto* read = new BodyRead{pending, std::move(handler), std::move(info), sink};
  g_output_stream_splice_async(sink, body,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, &on_body_read, read);
  g_object_unref(body);
}

}  // namespace fw::gtk
