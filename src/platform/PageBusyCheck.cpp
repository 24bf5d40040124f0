#include "platform/PageBusyCheck.h"

#include <webkit/webkit.h>

#include <iostream>
#include <memory>

#include "platform/GObjectRef.h"
#include "platform/Guarded.h"

namespace nuvex {

PageBusyCheck::Scripts PageBusyCheck::Scripts::load(const ResourceBundle& bundle) {
    return Scripts{bundle.script(kWatchScript), bundle.script(kQuestionScript)};
}

const PageBusyCheck::Scripts& PageBusyCheck::Scripts::shared() {
    static const Scripts scripts = [] {
        Scripts loaded = load(ResourceBundle::shared());
        // Only said when there is a bundle: a missing bundle has been reported as such.
        if (!loaded.complete() && ResourceBundle::shared().found())
            std::cerr << "the page scripts " << kWatchScript << " and " << kQuestionScript
                      << " are not both in the bundle: idle tabs are kept awake" << std::endl;
        return loaded;
    }();
    return scripts;
}

PageBusyCheck::PageBusyCheck(OneShotTimer timer, const Scripts& scripts)
    : timer_(std::move(timer)), scripts_(scripts) {}

PageBusyCheck::~PageBusyCheck() {
    drop();
}

void PageBusyCheck::install(WebKitUserContentManager* manager, const char* world) const {
    webkit_user_content_manager_register_script_message_handler(manager, kHandler, world);
    if (!scripts_.watch) return;
    auto* watch = webkit_user_script_new_for_world(scripts_.watch->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                   nullptr);
    webkit_user_content_manager_add_script(manager, watch);
    webkit_user_script_unref(watch);
}

void PageBusyCheck::drop() {
    armed_.disconnect();
    token_.clear();
    answers_.clear();
    pending_ = nullptr;
}

void PageBusyCheck::answer(bool busy) {
    auto done = std::exchange(pending_, nullptr);
    drop();
    if (done) done(busy);
}

std::optional<PageBusyCheck::FrameAnswer> PageBusyCheck::readFrameAnswer(JSCValue* value) {
    if (!value || !jsc_value_is_object(value)) return std::nullopt;
    auto property = [&](const char* name) {
        return GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(value, name));
    };
    auto text = [](JSCValue* v) {
        std::string s;
        if (v && jsc_value_is_string(v)) {
            char* chars = jsc_value_to_string(v);
            s = chars ? chars : "";
            g_free(chars);
        }
        return s;
    };
    FrameAnswer answer;
    answer.token = text(property("token").get());
    answer.frame = text(property("frame").get());
    answer.parent = text(property("parent").get());
    auto busy = property("busy");
    answer.busy = !(busy && jsc_value_is_boolean(busy.get())) || jsc_value_to_boolean(busy.get());
    auto children = property("children");
    if (children && jsc_value_is_number(children.get())) answer.children = jsc_value_to_int32(children.get());
    if (answer.token.empty() || answer.frame.empty() || answer.children < 0) return std::nullopt;
    return answer;
}

void PageBusyCheck::take(JSCValue* message) {
    // Only frames below the main one answer here; each names the frame that asked it.
    if (auto frame = readFrameAnswer(message); frame && !frame->parent.empty()) takeFrameAnswer(*frame);
}

void PageBusyCheck::takeFrameAnswer(const FrameAnswer& frame) {
    if (!pending_ || frame.token != token_) return;
    if (frame.busy) {
        answer(true);
        return;
    }
    // A frame answers each question once; one asked twice (its page posted the question again) is
    // counted once.
    if (!answers_.emplace(frame.frame, Answered{frame.parent, frame.children}).second) return;
    // Idle once the main frame and every frame it asked, down the tree, have answered. Answers from
    // frames in other processes may come before their parents'. Only the main frame's answer names
    // no frame that asked.
    bool mainAnswered = false;
    std::map<std::string, int> asked;
    for (const auto& [id, answered] : answers_) {
        if (answered.parent.empty()) {
            mainAnswered = true;
            continue;
        }
        if (!answers_.count(answered.parent)) return;
        ++asked[answered.parent];
    }
    if (!mainAnswered) return;
    for (const auto& [id, answered] : answers_)
        if (asked[id] != answered.children) return;
    answer(false);
}

void PageBusyCheck::ask(WebKitWebView* view, const char* world, GCancellable* cancellable,
                        std::function<void(bool busy)> done) {
    // A question still waiting is superseded, and errs on keeping the page.
    answer(true);
    // Without its scripts the check cannot see what the user did.
    if (webkit_web_view_is_playing_audio(view) || !scripts_.complete()) {
        done(true);
        return;
    }
    pending_ = std::move(done);
    token_ = std::to_string(++questions_);
    // A page too busy to answer, or a frame that does not, is kept until the next question. The
    // connection is cut when the question is answered or dropped, so the timer never outlives the
    // check.
    armed_ = timer_(kAnswerTimeout, [this] {
        armed_.disconnect();
        answer(true);
    });
    struct Asked {
        PageBusyCheck* check;
        std::string token;
    };
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "token", g_variant_new_string(token_.c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        view, scripts_.question->c_str(), static_cast<gssize>(scripts_.question->size()), args, world, nullptr,
        cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Cancelled: the view was given up, or the check is gone, and the question was answered
            // or dropped then.
            bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            std::optional<FrameAnswer> frame = readFrameAnswer(value);
            if (value) g_object_unref(value);
            if (cancelled) return;
            // A document without our script (one without a DOM to ask) has nothing typed and no frames.
            if (!frame) frame = FrameAnswer{asked->token, "main", {}, false, 0};
            frame->parent.clear();
            guarded([&] { asked->check->takeFrameAnswer(*frame); });
        },
        new Asked{this, token_});
    g_variant_unref(args);
}

}  // namespace nuvex
