/*
 * Tests the Message record and the Attachment, Citation and ChatParameters values it carries. It
 * covers construction of a new turn, JSON key order and omission of absent optionals, exact Base64
 * round trips of attachment bytes, strict decoding, enum strings, and equality and hashing over
 * every field. fullMessage sets every optional and holds one attachment and one citation. The
 * strict-decoding test reparses its encoding for each case, applies one edit and checks only
 * whether decoding succeeds. keysOf reads the encoded keys in order, so tests can check the order
 * the encoder writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "models/Message.h"
#include "support/RecordEdits.h"
#include "util/Json.h"

namespace nuvex {
namespace {

// Dereferences the parse result directly, so it is only for literal UUID strings known to be well
// formed.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}

Message fullMessage() {
    Message m;
    m.id = uuid("11111111-2222-4333-8444-555555555555");
    m.role = Message::Role::assistant;
    m.text = "Answer [1]";
    m.reasoning = "thought";
    // The attachment bytes include an embedded NUL and high bytes, so the length 6 is passed
    // explicitly; a C string would stop at the NUL.
    m.attachments = {Attachment{uuid("AAAAAAAA-0000-4000-8000-000000000001"), Attachment::Kind::image,
                                "a.png", std::string("\x89PNG\0\xff", 6), "image/png"}};
    m.citations = {Citation{uuid("CCCCCCCC-0000-4000-8000-000000000001"), 1, "https://example.test/a", "A"}};
    m.modelID = "gpt-5.6-sol";
    m.provider = ProviderID::openai;
    m.usage = TokenUsage{10, 5, 2};
    m.estimatedCost = 0.000125;
    // A seconds value with a fractional part, which the encoding must keep as the same number.
    m.createdAt = Date::fromReference(786000000.25);
    m.isStreaming = false;
    m.errorText = "failed";
    return m;
}

std::vector<std::string> keysOf(const json::OrderedJson& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(Message, NewTurnEncodesWithoutAbsentOptionalsAndDecodesBack) {
    // The creation time is bracketed by two clock reads, and two calls to make must produce
    // different, non-nil ids.
    Date before = Date::now();
    Message m = Message::make(Message::Role::user, "Hello");
    Date after = Date::now();
    EXPECT_FALSE(m.id.isNil());
    EXPECT_NE(Message::make(Message::Role::user, "Hello").id, m.id);
    EXPECT_GE(m.createdAt, before);
    EXPECT_LE(m.createdAt, after);

    // A fresh turn encodes only the seven required keys, and its empty attachments and citations
    // are still written as empty arrays rather than left out.
    auto j = json::encode(m);
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "role", "text", "attachments", "citations",
                                                   "createdAt", "isStreaming"}));
    EXPECT_EQ(j["id"], m.id.string());
    EXPECT_EQ(j["role"], "user");
    EXPECT_EQ(j["attachments"], json::OrderedJson::array());
    EXPECT_EQ(j["citations"], json::OrderedJson::array());
    EXPECT_EQ(j["isStreaming"], false);

    auto back = json::decodeDocument<Message>(json::dump(j));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
}

TEST(Message, FullMessageKeepsDeclarationOrderAndRoundTrips) {
    const Message m = fullMessage();
    auto j = json::encode(m);
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{
                             "id", "role", "text", "reasoning", "attachments", "citations", "modelID",
                             "provider", "usage", "estimatedCost", "createdAt", "isStreaming", "errorText"}));
    // The attachment bytes appear as a Base64 string, and ids parsed from uppercase text are
    // written back in uppercase.
    EXPECT_EQ(
        json::dump(j["attachments"][0]),
        R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","kind":"image","fileName":"a.png","data":"iVBORwD/",)"
        R"("mimeType":"image/png"})");
    EXPECT_EQ(
        json::dump(j["citations"][0]),
        R"({"id":"CCCCCCCC-0000-4000-8000-000000000001","index":1,"url":"https://example.test/a","title":"A"})");
    // createdAt is written as the same seconds number, fraction included.
    EXPECT_EQ(j["createdAt"], 786000000.25);

    auto back = json::decodeDocument<Message>(json::dump(j));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
    // Equal decoded and original messages must also hash equal.
    EXPECT_EQ(std::hash<Message>{}(*back), std::hash<Message>{}(m));
}

TEST(Message, DecodesStrictly) {
    using Edit = std::function<void(json::Json&)>;
    auto drop = [](std::string key) { return Edit([key](json::Json& j) { j.erase(key); }); };
    auto set = [](std::string key, json::Json value) {
        return Edit([key, value](json::Json& j) { j[key] = value; });
    };
    struct Case {
        const char* what;
        Edit edit;
        bool decodes;
    };
    // Roles accept only their exact lowercase names, and ids must parse as UUIDs but may be
    // lowercase. Nested usage, attachments and citations are checked as strictly as the message
    // itself, and a citation title is the only nested field here where null is accepted.
    std::vector<Case> cases = {
        {"unchanged", [](json::Json&) {}, true},
        {"unknown key", set("pinned", true), true},
        {"role system", set("role", "system"), true},
        {"lower-case id", set("id", "11111111-2222-4333-8444-555555555555"), true},
        {"role tool", set("role", "tool"), false},
        {"role capitalised", set("role", "User"), false},
        {"id malformed", set("id", "not-a-uuid"), false},
        {"createdAt as string", set("createdAt", "2026-01-01"), false},
        {"isStreaming as number", set("isStreaming", 0), false},
        {"attachments null", set("attachments", nullptr), false},
        {"estimatedCost as string", set("estimatedCost", "0.1"), false},
        {"provider unknown", set("provider", "OpenAI"), false},
        {"usage with fractional count", [](json::Json& j) { j["usage"]["inputTokens"] = 1.5; }, false},
        {"attachment kind pdf", [](json::Json& j) { j["attachments"][0]["kind"] = "pdf"; }, false},
        {"attachment data not Base64", [](json::Json& j) { j["attachments"][0]["data"] = "***"; }, false},
        {"attachment without mimeType", [](json::Json& j) { j["attachments"][0].erase("mimeType"); }, false},
        {"citation without url", [](json::Json& j) { j["citations"][0].erase("url"); }, false},
        {"citation index as string", [](json::Json& j) { j["citations"][0]["index"] = "1"; }, false},
        {"citation title null", [](json::Json& j) { j["citations"][0]["title"] = nullptr; }, true},
    };
    // Dropping any required key fails decoding; attachments and citations are required even when
    // empty.
    for (const char* key : {"id", "role", "text", "attachments", "citations", "createdAt", "isStreaming"})
        cases.push_back({key, drop(key), false});
    // Each optional is added twice, to show it is accepted both when missing and when null.
    for (const char* key : {"reasoning", "modelID", "provider", "usage", "estimatedCost", "errorText"}) {
        cases.push_back({key, drop(key), true});
        cases.push_back({key, set(key, nullptr), true});
    }

    const std::string valid = json::dump(json::encode(fullMessage()));
    for (const auto& c : cases) {
        json::Json j = json::Json::parse(valid);
        c.edit(j);
        auto r = json::decodeDocument<Message>(j.dump());
        EXPECT_EQ(r.ok(), c.decodes) << c.what << (r.ok() ? "" : " -> " + r.error());
    }

    // A null reasoning decodes to an absent value, not to an empty string.
    json::Json j = json::Json::parse(valid);
    j["reasoning"] = nullptr;
    auto r = json::decodeDocument<Message>(j.dump());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->reasoning.has_value());
}

TEST(Message, EqualityAndHashCoverEveryField) {
    const Message base = fullMessage();
    // Edits reach inside nested values as well: one byte off the attachment data, a citation
    // title, and the usage's reasoning count. Shifting createdAt by 0.001 must still change the
    // result, so dates compare below one second.
    std::vector<std::function<void(Message&)>> edits = {
        [](Message& m) { m.id = Uuid::random(); },
        [](Message& m) { m.role = Message::Role::user; },
        [](Message& m) { m.text += "!"; },
        [](Message& m) { m.reasoning.reset(); },
        [](Message& m) { m.attachments[0].data.pop_back(); },
        [](Message& m) { m.citations[0].title.reset(); },
        [](Message& m) { m.citations.clear(); },
        [](Message& m) { m.modelID = "gpt-5"; },
        [](Message& m) { m.provider = ProviderID::anthropic; },
        [](Message& m) { m.usage->reasoningTokens.reset(); },
        [](Message& m) { m.estimatedCost.reset(); },
        [](Message& m) { m.createdAt = m.createdAt.adding(0.001); },
        [](Message& m) { m.isStreaming = true; },
        [](Message& m) { m.errorText.reset(); },
    };
    test::expectEveryEditTells(base, edits);
}

TEST(Attachment, BytesSurviveBase64Exactly) {
    // Lengths 0 to 3 cover each Base64 padding case, and the NUL and high-byte samples pass
    // explicit lengths so they are not cut short at the first NUL.
    const std::string samples[] = {
        "", "a", "ab", "abc", std::string("\0", 1), std::string("\xff\xfe\x00\x01\x80", 5), "plain text\n",
    };
    for (const auto& bytes : samples) {
        Attachment a{Uuid::random(), Attachment::Kind::textFile, "notes.txt", bytes, "text/plain"};
        auto back = json::decodeDocument<Attachment>(json::dump(json::encode(a)));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->data, bytes);
        EXPECT_EQ(*back, a);
    }
}

TEST(Message, EnumerationsUseTheirExactStrings) {
    // Matching is case-sensitive in both enums: a wrong capitalisation yields nullopt rather than
    // a match.
    EXPECT_EQ(json::enumFromString<Message::Role>("assistant"), Message::Role::assistant);
    EXPECT_EQ(json::enumFromString<Message::Role>("Assistant"), std::nullopt);
    EXPECT_EQ(json::enumToString(Message::Role::system), "system");
    EXPECT_EQ(json::enumFromString<Attachment::Kind>("textFile"), Attachment::Kind::textFile);
    EXPECT_EQ(json::enumFromString<Attachment::Kind>("textfile"), std::nullopt);
    EXPECT_EQ(json::enumToString(Attachment::Kind::image), "image");
}

TEST(ChatParameters, EmptyIsTheEmptyObjectAndFieldsKeepOrder) {
    // With every field absent the encoding is the empty object, which decodes back to the default
    // value.
    EXPECT_EQ(json::dump(json::encode(ChatParameters{})), "{}");
    auto empty = json::decodeDocument<ChatParameters>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ChatParameters{});

    // The positional values follow the aggregate's member order, which is also the order of keys
    // in the expected encoding.
    ChatParameters full{0.7, 0.9, 1024, 0.1, -0.2, "high", false};
    const char* expected =
        R"({"temperature":0.7,"topP":0.9,"maxTokens":1024,"frequencyPenalty":0.1,"presencePenalty":-0.2,)"
        R"("reasoningEffort":"high","thinkingEnabled":false})";
    EXPECT_EQ(json::dump(json::encode(full)), expected);
    auto back = json::decodeDocument<ChatParameters>(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
    EXPECT_EQ(std::hash<ChatParameters>{}(*back), std::hash<ChatParameters>{}(full));

    ChatParameters partial;
    partial.maxTokens = 50;
    // Only fields that were set are written, so a single maxTokens gives a one-key object.
    EXPECT_EQ(json::dump(json::encode(partial)), R"({"maxTokens":50})");

    // A fractional maxTokens and wrong JSON types are rejected, as is a top-level array instead of
    // an object.
    for (const char* bad : {R"({"maxTokens":1.5})", R"({"maxTokens":"50"})", R"({"thinkingEnabled":"true"})",
                            R"({"temperature":"0.5"})", R"({"reasoningEffort":1})", "[]"})
        EXPECT_FALSE(json::decodeDocument<ChatParameters>(bad)) << bad;
    // Explicit nulls decode to absent fields, so the result equals the default.
    auto nulls = json::decodeDocument<ChatParameters>(R"({"temperature":null,"thinkingEnabled":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, ChatParameters{});
}

TEST(Citation, PresentAndAbsentTitleDiffer) {
    Citation a{uuid("CCCCCCCC-0000-4000-8000-000000000001"), 2, "https://example.test/", "Title"};
    Citation b = a;
    b.title.reset();
    // An absent title makes the citation unequal and is left out of the encoding rather than
    // written as null.
    EXPECT_NE(a, b);
    EXPECT_EQ(json::dump(json::encode(b)),
              R"({"id":"CCCCCCCC-0000-4000-8000-000000000001","index":2,"url":"https://example.test/"})");
}

}  // namespace
}  // namespace nuvex
