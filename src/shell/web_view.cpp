/*
 * Connects WebKit to the embedded files and keeps the view on the application's own pages. The
 * context is created first, with the app scheme bound to the asset table; a view made from it then
 * loads an address from app_url, and WebKit calls serve_asset for each request on that scheme.
 * Navigations and new windows go through decide_policy before anything loads.
 */
#include "shell/web_view.h"

#include <sys/stat.h>

#include <memory>

#include "core/unique_handle.h"
#include "platform/linux/gobject_ptr.h"
#include "shell/assets.h"
#include "shell/link_policy.h"

namespace tavro::shell {

namespace {

using platform::GErrorPtr;
using platform::GObjectPtr;

// The message goes through "%s", so a percent sign in it is not read as a format. The local error
// is released here after the call.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GErrorPtr error(g_error_new(G_IO_ERROR, code, "%s", message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The path (with query) of a tavro:// address; the host plays no part in the lookup.
std::string_view request_path(std::string_view uri) {
  size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  size_t path_start = uri.find_first_of("/?#", scheme_end + 3);
  // The result is a view into the caller's string and is valid only as long as that string.
  return path_start == std::string_view::npos ? std::string_view("/") : uri.substr(path_start);
}

// Answers one request from memory. Exceptions are caught inside, because this is called from C
// code that they must not unwind through.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const AssetTable*>(data);
  try {
    const AssetEntry* e = resolve_asset(table, request_path(webkit_uri_scheme_request_get_uri(request)));
    // A null entry becomes an error result, so past the check below `e` is known to be non-null.
    Result<std::string> body = e ? decompress_asset(table, *e) : Result<std::string>(err("no entry page"));
    if (!body) {
      finish_with_error(request, G_IO_ERROR_NOT_FOUND, body.error().c_str());
      return;
    }
    // The text moves to the heap because WebKit may read the stream after this function returns.
    // The GBytes owns it from here and deletes it when its last reference goes.
    auto* bytes_owner = new std::string(std::move(body).value());
    const gsize size = bytes_owner->size();
    UniqueHandle<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
        bytes_owner->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    const std::string type(content_type_for(e->path));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The same type as a header, so that fetch() sees it too (the response takes them).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (const std::exception& ex) {
    finish_with_error(request, G_IO_ERROR_FAILED, ex.what());
  }
}

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to the default handling.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A request without an address is ignored, just like one that leads off the allowed pages.
      if (uri && is_allowed_navigation(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Other kinds, such as the decision on a response, keep WebKit's own behaviour.
    default:
      return FALSE;
  }
}

}  // namespace

WebKitWebContext* create_app_context(const AssetTable& assets, const WebContextOptions& options) {
  WebKitWebContext* context = nullptr;
  if (!options.data_dir.empty()) {
    // A failure to create the folder is not reported here; the error code only keeps the call from
    // throwing.
    std::error_code ec;
    std::filesystem::create_directories(options.data_dir, ec);
    ::chmod(options.data_dir.c_str(), 0700);
    const std::string data = options.data_dir.string(), cache = (options.data_dir / "cache").string();
    GObjectPtr<WebKitWebsiteDataManager> dm(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // The context keeps its own reference to the data manager, so the local one may be dropped at
    // the end of the block.
    context = webkit_web_context_new_with_website_data_manager(dm.get());
  } else {
    context = webkit_web_context_new();
  }
  // Everything is served from memory; WebKit's page caches would only cost memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The table is passed by address, not copied. The cast only fits it into the untyped user data;
  // serve_asset reads it as const again.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_asset, const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Without this, pages on a custom scheme would not count as a secure origin and could lose
  // features that require one.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  if (options.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

WebKitWebView* create_app_view(WebKitWebContext* context, bool automation) {
  GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  // The context and content manager are given at construction because they cannot be exchanged on
  // a finished view.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm.get(),
                                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  return view;
}

std::string app_url(std::string_view page) {
  std::string url(kAppOrigin);
  url += '/';
  // One leading slash is dropped, so "index.html" and "/index.html" give the same address.
  url += page.starts_with('/') ? page.substr(1) : page;
  return url;
}

}  // namespace tavro::shell
