/*
 * Tests the two request and response codecs: anthropic_wire for Anthropic's messages format and
 * chat_wire for the Chat Completions format used by the other providers. Small helpers build a
 * model, message turns, attachments and a ChatRequest with only the fields each case sets.
 * Expected bodies are compared as exact strings, so they also pin the key order and which
 * parameters are left out. The decoding tests check which malformed or wrongly typed inputs are
 * refused and which are read leniently, then how usage and citations are mapped.
 */
#include <gtest/gtest.h>

#include "providers/AnthropicWireFormat.h"
#include "providers/ChatCompletionsWireFormat.h"

namespace nuvex {
namespace {

// Every model gets the id "m", which is why each expected body starts with "model":"m".
// Capabilities and parameter support keep their defaults, so each case opts into only the flags it
// tests.
AIModel model(ProviderID provider, std::string id = "m") {
    AIModel m;
    m.id = std::move(id);
    m.provider = provider;
    return m;
}

Message turn(Message::Role role, std::string text, std::vector<Attachment> attachments = {}) {
    auto m = Message::make(role, std::move(text));
    m.attachments = std::move(attachments);
    return m;
}

// The three bytes "PNG" encode as UE5H in standard base64, the value expected in image blocks and
// data URLs.
Attachment image(std::string bytes, std::string mime = "image/png") {
    Attachment a;
    a.kind = Attachment::Kind::image;
    a.fileName = "p.png";
    a.data = std::move(bytes);
    a.mimeType = std::move(mime);
    return a;
}

Attachment textFile(std::string name, std::string data) {
    Attachment a;
    a.kind = Attachment::Kind::textFile;
    a.fileName = std::move(name);
    a.data = std::move(data);
    a.mimeType = "text/plain";
    return a;
}

struct BodyCase {
    const char* name;
    ChatRequest request;
    std::string body;
};

// stream defaults to false, so "stream" appears only in cases that pass true.
ChatRequest request(AIModel m, std::vector<Message> messages = {}, bool stream = false) {
    ChatRequest r;
    r.model = std::move(m);
    r.messages = std::move(messages);
    r.stream = stream;
    return r;
}

// ---- Anthropic --------------------------------------------------------------------------------

std::vector<BodyCase> anthropicCases() {
    std::vector<BodyCase> cases;
    {
        // With no maxTokens set, max_tokens is sent as 8192. Even a plain user turn is sent as an
        // array of typed text blocks.
        auto r = request(model(ProviderID::anthropic), {turn(Message::Role::user, "hi")});
        cases.push_back({"defaults", r, R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],"max_tokens":8192})"});
    }
    {
        auto m = model(ProviderID::anthropic);
        m.parameterSupport.temperature = true;
        m.parameterSupport.topP = true;
        m.parameterSupport.thinkingToggle = true;
        // The system-role turn is left out of messages, and the system prompt is sent as the
        // top-level "system" key instead.
        auto r = request(m, {turn(Message::Role::system, "dropped"), turn(Message::Role::assistant, "a")}, true);
        r.systemPrompt = "sys";
        r.parameters.temperature = 0.2;
        r.parameters.topP = 0.9;
        r.parameters.maxTokens = 1024;
        r.parameters.thinkingEnabled = true;
        r.parameters.frequencyPenalty = 1;
        r.parameters.presencePenalty = 1;
        r.parameters.reasoningEffort = "high";
        // Keys appear as model, messages, system, stream, temperature, thinking, max_tokens,
        // top_p. Enabled thinking sends a fixed budget_tokens of 8000. The penalties and
        // reasoningEffort are never sent in this format, even when set.
        cases.push_back({"everything_in_key_order", r,
                         R"({"model":"m","messages":[{"role":"assistant","content":[{"type":"text","text":"a"}]}],"system":"sys","stream":true,"temperature":0.2,"thinking":{"type":"enabled","budget_tokens":8000},"max_tokens":1024,"top_p":0.9})"});
    }
    {
        auto m = model(ProviderID::anthropic);
        m.parameterSupport.thinkingToggle = true;
        auto r = request(m);
        r.systemPrompt = "";
        r.parameters.thinkingEnabled = false;
        r.parameters.temperature = 0.2;  // not supported by the model
        r.parameters.topP = 0.5;
        // An empty system prompt is omitted. Thinking that is switched off on a model with the
        // toggle is sent as {"type":"disabled"}. Temperature and top_p are dropped because the
        // model does not declare support for them.
        cases.push_back({"thinking_disabled_unsupported_sampling_empty_system", r,
                         R"({"model":"m","messages":[],"thinking":{"type":"disabled"},"max_tokens":8192})"});
    }
    {
        auto r = request(model(ProviderID::anthropic));
        r.parameters.thinkingEnabled = true;  // the model has no toggle
        // Without a thinking toggle on the model, no thinking key is sent at all, whatever the
        // request asks for.
        cases.push_back({"thinking_without_toggle", r, R"({"model":"m","messages":[],"max_tokens":8192})"});
    }
    {
        auto m = model(ProviderID::anthropic);
        m.capabilities.vision = true;
        auto r = request(m, {turn(Message::Role::user, "", {image("PNG")}), turn(Message::Role::assistant, "x", {image("PNG")})});
        // On a vision model a user image becomes a base64 image block placed before the text
        // block, and empty text is sent as a single space. Images on assistant turns are dropped.
        cases.push_back({"image_on_vision_model", r,
                         R"({"model":"m","messages":[{"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":"UE5H"}},{"type":"text","text":" "}]},{"role":"assistant","content":[{"type":"text","text":"x"}]}],"max_tokens":8192})"});
    }
    {
        auto r = request(model(ProviderID::anthropic), {turn(Message::Role::user, "", {image("PNG")})});
        // Without vision the image is dropped, yet the empty text still becomes a space, so the
        // content block is never empty.
        cases.push_back({"image_without_vision", r,
                         R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":" "}]}],"max_tokens":8192})"});
    }
    {
        auto r = request(model(ProviderID::anthropic),
                         {turn(Message::Role::user, "Q", {textFile("notes.txt", "hi"), textFile("bad.bin", "\xFF")})});
        // Each text file is appended to the turn's text as "\n\n```name\ndata\n```". A file whose
        // data is not valid UTF-8 keeps its fence but has an empty body.
        cases.push_back({"text_files_fenced", r,
                         "{\"model\":\"m\",\"messages\":[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":"
                         "\"Q\\n\\n```notes.txt\\nhi\\n```\\n\\n```bad.bin\\n\\n```\"}]}],\"max_tokens\":8192}"});
    }
    return cases;
}

TEST(AnthropicWireFormat, BuildsTheBodyByteForByte) {
    for (const auto& c : anthropicCases()) EXPECT_EQ(anthropic_wire::buildBody(c.request), c.body) << c.name;
}

TEST(AnthropicWireFormat, RefusesANumberJsonCannotHold) {
    auto m = model(ProviderID::anthropic);
    m.parameterSupport.temperature = true;
    auto r = request(m);
    r.parameters.temperature = std::numeric_limits<double>::infinity();
    // A value such as infinity that JSON cannot represent makes buildBody throw json::EncodeError
    // rather than write an invalid body.
    EXPECT_THROW(anthropic_wire::buildBody(r), json::EncodeError);
}

TEST(AnthropicWireFormat, DecodesStreamEventsStrictlyByType) {
    auto start = anthropic_wire::decodeStreamEvent(R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->messageUsage->inputTokens, 12);
    // An event without a "type" key still decodes, and a null thinking value reads as absent
    // instead of failing.
    auto delta = anthropic_wire::decodeStreamEvent(R"({"delta":{"text":"a","thinking":null,"stop_reason":"end_turn"},"usage":{"output_tokens":7}})");
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->delta->text, "a");
    EXPECT_FALSE(delta->delta->thinking);
    EXPECT_EQ(delta->usage->outputTokens, 7);
    auto error = anthropic_wire::decodeStreamEvent(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorMessage, "Overloaded");

    // A wrongly typed known key, such as a string token count or a numeric type, rejects the whole
    // event, as do non-JSON text and a top-level array.
    EXPECT_FALSE(anthropic_wire::decodeStreamEvent(R"({"usage":{"output_tokens":"7"}})"));
    EXPECT_FALSE(anthropic_wire::decodeStreamEvent(R"({"type":5})"));
    EXPECT_FALSE(anthropic_wire::decodeStreamEvent("not json"));
    EXPECT_FALSE(anthropic_wire::decodeStreamEvent("[1]"));
}

TEST(AnthropicWireFormat, DecodesAWholeReply) {
    // An empty object decodes with no content. A content value that is a string instead of an
    // array is refused.
    auto empty = anthropic_wire::decodeResponse("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->content);
    EXPECT_FALSE(anthropic_wire::decodeResponse(R"({"content":"x"})"));
    EXPECT_FALSE(anthropic_wire::decodeResponse("<html>"));
}

// ---- Chat Completions -------------------------------------------------------------------------

struct ChatBodyCase {
    const char* name;
    ChatRequest request;
    ProviderID provider;
    std::string body;
};

std::vector<ChatBodyCase> chatCases() {
    std::vector<ChatBodyCase> cases;
    // Builds a streaming request with a temperature the model declares support for, shared by the
    // stream_options cases.
    auto withTemperature = [](ProviderID p) {
        auto m = model(p);
        m.parameterSupport.temperature = true;
        auto r = request(m, {}, true);
        r.parameters.temperature = 0.5;
        return r;
    };
    // Mistral streams without stream_options, while OpenAI adds include_usage after the sampling
    // keys. A request that does not stream sends neither stream nor stream_options.
    cases.push_back({"mistral_stream_without_options", withTemperature(ProviderID::mistral), ProviderID::mistral,
                     R"({"model":"m","messages":[],"stream":true,"temperature":0.5})"});
    cases.push_back({"openai_stream_options_after_temperature", withTemperature(ProviderID::openai), ProviderID::openai,
                     R"({"model":"m","messages":[],"stream":true,"temperature":0.5,"stream_options":{"include_usage":true}})"});
    {
        auto r = withTemperature(ProviderID::openai);
        r.stream = false;
        cases.push_back({"non_streaming_has_neither", r, ProviderID::openai, R"({"model":"m","messages":[],"temperature":0.5})"});
    }
    {
        auto m = model(ProviderID::openai);
        m.parameterSupport.usesMaxCompletionTokens = true;
        m.parameterSupport.topP = true;
        m.parameterSupport.frequencyPenalty = true;
        m.parameterSupport.presencePenalty = true;
        m.parameterSupport.reasoningEffort = true;
        auto r = request(m);
        r.parameters.temperature = 0.3;  // unsupported
        r.parameters.topP = 0.25;
        r.parameters.maxTokens = 100;
        r.parameters.frequencyPenalty = 0.5;
        r.parameters.presencePenalty = -0.5;
        r.parameters.reasoningEffort = "medium";
        // usesMaxCompletionTokens renames max_tokens to max_completion_tokens. Each other
        // parameter is sent only when its support flag is set, so the unsupported temperature is
        // dropped.
        cases.push_back({"gated_parameters_in_order", r, ProviderID::openai,
                         R"({"model":"m","messages":[],"top_p":0.25,"max_completion_tokens":100,"frequency_penalty":0.5,"presence_penalty":-0.5,"reasoning_effort":"medium"})"});
    }
    {
        auto r = request(model(ProviderID::openai));
        r.parameters.maxTokens = 100;
        r.parameters.frequencyPenalty = 0.5;
        // max_tokens is sent without any support flag, while the frequency penalty is still gated
        // and left out.
        cases.push_back({"max_tokens_ungated", r, ProviderID::openai, R"({"model":"m","messages":[],"max_tokens":100})"});
    }
    // For Mistral, "low" is sent as "none" and any other effort is sent as "high". The match is
    // case-sensitive, so "Low" also becomes "high".
    for (auto [effort, sent] : {std::pair{"low", "none"}, {"medium", "high"}, {"high", "high"}, {"Low", "high"}}) {
        auto m = model(ProviderID::mistral);
        m.parameterSupport.reasoningEffort = true;
        auto r = request(m);
        r.parameters.reasoningEffort = effort;
        cases.push_back({"mistral_effort", r, ProviderID::mistral,
                         std::string(R"({"model":"m","messages":[],"reasoning_effort":")") + sent + "\"}"});
    }
    {
        auto m = model(ProviderID::qwen);
        m.parameterSupport.thinkingToggle = true;
        auto r = request(m, {}, true);
        r.parameters.thinkingEnabled = false;
        // Qwen gets enable_thinking only on streaming requests and, unlike OpenAI, no
        // stream_options.
        cases.push_back({"qwen_thinking_when_streaming", r, ProviderID::qwen,
                         R"({"model":"m","messages":[],"stream":true,"enable_thinking":false})"});
        r.stream = false;
        cases.push_back({"qwen_no_thinking_when_whole", r, ProviderID::qwen, R"({"model":"m","messages":[]})"});
        r.stream = true;
        // The same streaming request sent to DeepSeek has no enable_thinking but does get
        // stream_options.
        cases.push_back({"deepseek_never_thinking", r, ProviderID::deepseek,
                         R"({"model":"m","messages":[],"stream":true,"stream_options":{"include_usage":true}})"});
    }
    {
        auto r = request(model(ProviderID::openai), {turn(Message::Role::system, "x"), turn(Message::Role::user, "u")});
        r.systemPrompt = "";
        // System-role turns are always dropped. An empty system prompt adds nothing, and a
        // non-empty one becomes the first message with role "system".
        cases.push_back({"no_system_messages", r, ProviderID::openai,
                         R"({"model":"m","messages":[{"role":"user","content":"u"}]})"});
        r.systemPrompt = "S";
        cases.push_back({"system_prompt_first", r, ProviderID::openai,
                         R"({"model":"m","messages":[{"role":"system","content":"S"},{"role":"user","content":"u"}]})"});
    }
    {
        auto vision = model(ProviderID::openai);
        vision.capabilities.vision = true;
        std::vector<Message> turns{turn(Message::Role::user, "look", {image("PNG")}),
                                   turn(Message::Role::assistant, "seen", {image("PNG")})};
        // On a vision model a user turn with an image becomes an array holding the text part
        // followed by an image_url data URL. An assistant turn stays a plain string and loses its
        // image.
        cases.push_back({"image_parts_on_vision", request(vision, turns), ProviderID::openai,
                         R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"look"},{"type":"image_url","image_url":{"url":"data:image/png;base64,UE5H"}}]},{"role":"assistant","content":"seen"}]})"});
        // Without vision the same turns are sent as plain strings and the images are dropped.
        cases.push_back({"image_dropped_without_vision", request(model(ProviderID::openai), turns), ProviderID::openai,
                         R"({"model":"m","messages":[{"role":"user","content":"look"},{"role":"assistant","content":"seen"}]})"});
    }
    {
        auto r = request(model(ProviderID::openai),
                         {turn(Message::Role::user, "Q", {textFile("notes.txt", "hi"), textFile("b", "\xC3")})});
        // Files are fenced as in the Anthropic format. The truncated UTF-8 byte in "b" leaves its
        // fence empty, and the content stays one string.
        cases.push_back({"text_files_fenced", r, ProviderID::openai,
                         "{\"model\":\"m\",\"messages\":[{\"role\":\"user\",\"content\":\"Q\\n\\n```notes.txt\\nhi\\n```\\n\\n```b\\n\\n```\"}]}"});
    }
    return cases;
}

TEST(ChatCompletionsWireFormat, BuildsTheBodyByteForByte) {
    for (const auto& c : chatCases()) EXPECT_EQ(chat_wire::buildBody(c.request, c.provider), c.body) << c.name;
}

// content may be a string or an array of parts. The text of typed thinking parts is joined into
// reasoningContent, and text parts (with or without a type) are joined into content. An explicit
// reasoning_content wins over thinking parts. Wrongly typed content or reasoning fields read as
// absent rather than rejecting the chunk. An empty array yields "", and an array holding a
// non-object makes content absent.
TEST(ChatCompletionsWireFormat, ReadsDeltasLeniently) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::string> content;
        std::optional<std::string> reasoningContent;
        std::optional<std::string> reasoning;
    };
    const Case cases[] = {
        {"string_content", R"({"content":"c"})", "c", {}, {}},
        {"array_content_with_thinking",
         R"({"content":[{"type":"thinking","thinking":[{"text":"a"},{"x":1},{"text":"b"}]},{"type":"text","text":"c"}]})",
         "c", "ab", {}},
        {"reasoning_content_wins",
         R"({"reasoning_content":"x","content":[{"type":"thinking","thinking":[{"text":"a"}]},{"text":"c"}]})", "c",
         "x", {}},
        {"number_content", R"({"content":42,"reasoning":"r"})", {}, {}, "r"},
        {"wrong_reasoning_types", R"({"content":"c","reasoning":1,"reasoning_content":[]})", "c", {}, {}},
        {"empty_array", R"({"content":[]})", "", {}, {}},
        {"bad_array_element", R"({"content":[5]})", {}, {}, {}},
    };
    for (const auto& c : cases) {
        // Each delta is wrapped in a one-choice chunk so that only the delta decoding varies
        // between cases.
        auto chunk = chat_wire::decodeChunk(R"({"choices":[{"delta":)" + c.json + "}]}");
        ASSERT_TRUE(chunk) << c.name;
        const auto& delta = chunk->choices->front().delta;
        ASSERT_TRUE(delta) << c.name;
        EXPECT_EQ(delta->content, c.content) << c.name;
        EXPECT_EQ(delta->reasoningContent, c.reasoningContent) << c.name;
        EXPECT_EQ(delta->reasoning, c.reasoning) << c.name;
    }
}

TEST(ChatCompletionsWireFormat, RefusesChunksWithWronglyTypedKnownKeys) {
    // Unlike delta fields, a wrongly typed top-level key, a choice field or a non-object delta
    // makes decodeChunk fail. Non-object and non-JSON text fail as well.
    for (const char* text : {R"({"choices":[{"finish_reason":1}]})", R"({"usage":"x"})", R"({"choices":{}})",
                             R"({"citations":[1]})", R"({"choices":[{"delta":"x"}]})", "[]", "nope"})
        EXPECT_FALSE(chat_wire::decodeChunk(text)) << text;
    // An error without a message still decodes, and still counts as an error.
    auto unknown = chat_wire::decodeChunk(R"({"error":{"code":5}})");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->hasError);
    EXPECT_FALSE(unknown->errorMessage);
    // A null, false or missing error is not treated as an error.
    for (const char* none : {R"({"error":null})", R"({"error":false})", "{}"}) {
        auto chunk = chat_wire::decodeChunk(none);
        ASSERT_TRUE(chunk) << none;
        EXPECT_FALSE(chunk->hasError) << none;
    }
}

TEST(ChatCompletionsWireFormat, MapsUsage) {
    auto chunk = chat_wire::decodeChunk(R"({"usage":{"prompt_tokens":12}})");
    // A missing completion_tokens reads as 0, while missing reasoning_tokens stays absent.
    EXPECT_EQ(chat_wire::tokenUsage(*chunk->usage), (TokenUsage{12, 0, std::nullopt}));
    chunk = chat_wire::decodeChunk(R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"completion_tokens_details":{"reasoning_tokens":3}}})");
    EXPECT_EQ(chat_wire::tokenUsage(*chunk->usage), (TokenUsage{1, 2, 3}));
}

// Citation indexes are 1-based positions in the citations array. Entries that are not URLs are
// skipped but keep their position, so the second entry is still number 2. The title comes from
// search_results at the same position, or is absent when that list is shorter. A missing or empty
// citations array gives no list, while a non-empty one where nothing parses gives an empty list.
TEST(ChatCompletionsWireFormat, MapsSourcesToNumberedCitations) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::vector<std::pair<int, std::optional<std::string>>>> expected;  // index, title
    };
    const Case cases[] = {
        {"none", "{}", std::nullopt},
        {"empty", R"({"citations":[]})", std::nullopt},
        {"gap_keeps_position", R"({"citations":["","https://a.example/x"],"search_results":[{"title":"A"},{"title":"B"}]})",
         std::vector<std::pair<int, std::optional<std::string>>>{{2, "B"}}},
        {"short_results", R"({"citations":["","https://a.example/x"],"search_results":[{"title":"A"}]})",
         std::vector<std::pair<int, std::optional<std::string>>>{{2, std::nullopt}}},
        {"nothing_parses", R"({"citations":["not a url"]})", std::vector<std::pair<int, std::optional<std::string>>>{}},
    };
    for (const auto& c : cases) {
        auto chunk = chat_wire::decodeChunk(c.json);
        ASSERT_TRUE(chunk) << c.name;
        auto list = chat_wire::citations(*chunk);
        ASSERT_EQ(list.has_value(), c.expected.has_value()) << c.name;
        if (!list) continue;
        std::vector<std::pair<int, std::optional<std::string>>> got;
        for (const auto& citation : *list) got.emplace_back(citation.index, citation.title);
        EXPECT_EQ(got, *c.expected) << c.name;
    }
}

}  // namespace
}  // namespace nuvex
