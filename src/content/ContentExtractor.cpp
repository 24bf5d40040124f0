/*
 * Runs the page-reading scripts inside WebKit. install() injects the bundled scripts into the
 * named private world, and extract() later calls a short function in that same world, passing mode
 * and maxBytes as its arguments. The answer arrives through finishExtraction, which turns the
 * JavaScript value or error into an ExtractionOutcome and hands it to the caller's completion.
 */
#include "content/ContentExtractor.h"

#include <glibmm/exceptionhandler.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>

namespace nuvex {

namespace {

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct UserScriptDeleter {
    void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

ExtractionOutcome extractionOutcome(GObject* source, GAsyncResult* result) {
    GError* rawError = nullptr;
    std::unique_ptr<JSCValue, GObjectDeleter> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    // Any failure of the call, including cancellation through the GCancellable, becomes a script
    // failure carrying GLib's message.
    if (error) return ContentExtractionError::scriptFailure(error->message ? error->message : "unknown");
    std::optional<std::string> reply;
    // An undefined or null result leaves reply empty, which decodes as "no result". Any other
    // value is serialised to compact JSON and parsed again by decodeExtractionReply.
    if (value && !jsc_value_is_undefined(value.get()) && !jsc_value_is_null(value.get())) {
        std::unique_ptr<char, GFreeDeleter> json(jsc_value_to_json(value.get(), 0));
        if (json) reply = json.get();
    }
    return decodeExtractionReply(reply);
}

void finishExtraction(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back ownership of the Completion allocated in extract(), so it is deleted after its
    // one call whether or not that call throws.
    std::unique_ptr<ContentExtractor::Completion> done(static_cast<ContentExtractor::Completion*>(data));
    // An exception must not unwind through WebKit's C frames; it goes where one from a signal
    // handler goes.
    try {
        (*done)(extractionOutcome(source, result));
    } catch (...) {
        Glib::exception_handlers_invoke();
    }
}

}  // namespace

void ContentExtractor::install(WebKitUserContentManager* manager, const ResourceBundle& bundle) {
    for (std::string_view name : kScriptNames) {
        auto source = bundle.script(name);
        if (!source) continue;
        // Scripts go into kWorldName, the same world extract() calls into, so the function body
        // finds window.__kelvoNuvex there.
        std::unique_ptr<WebKitUserScript, UserScriptDeleter> script(webkit_user_script_new_for_world(
            source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            kWorldName, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, script.get());
    }
}

void ContentExtractor::extract(WebKitWebView* view, const std::string& mode, Completion done,
                               GCancellable* cancellable) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "mode", g_variant_new_string(mode.c_str()));
    g_variant_dict_insert_value(&arguments, "maxBytes", g_variant_new_int32(kMaxBytes));
    // g_variant_dict_end returns a floating reference; sinking it lets the unique_ptr release it
    // after the call.
    std::unique_ptr<GVariant, VariantDeleter> args(g_variant_ref_sink(g_variant_dict_end(&arguments)));
    webkit_web_view_call_async_javascript_function(view, kFunctionBody, -1, args.get(), kWorldName, nullptr,
                                                   cancellable, finishExtraction,
                                                   new Completion(std::move(done)));
}

}  // namespace nuvex
