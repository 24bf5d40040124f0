/*
 * Gives each WholeTextEntry an entry buffer of its own GObject type, which keeps its text in a
 * heap std::string with no size bound and counts its characters separately. GTK reaches the buffer
 * through the class vfuncs set in classInit. get_text and get_length read the string and the
 * count. insert_text splices the bytes in, then emits "inserted-text". delete_text only clamps its
 * range and emits "deleted-text", and that signal's class handler, deletedText, does the erase.
 * The string is created in instanceInit and deleted in finalize, so it lasts as long as the
 * GObject.
 */
#include "views/WholeTextEntry.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/GObjectRef.h"

namespace nuvex {

namespace {

// A GtkEntryBuffer that keeps its text in a std::string with no bound. It follows the base class's
// protocol: insert_text emits "inserted-text" once the text is in; delete_text emits "deleted-text",
// whose class handler takes the text out, before the entry's own handlers hear of it.
struct WholeBuffer {
    // The parent struct must come first, so that a pointer to the instance is also a pointer to
    // this struct, which is what asWhole's cast relies on.
    GtkEntryBuffer parent;
    std::string* text;
    // The length in characters, kept beside the string because the buffer's API speaks in
    // character positions while the string holds UTF-8 bytes.
    guint chars;
};

struct WholeBufferClass {
    GtkEntryBufferClass parent;
};

WholeBuffer* asWhole(GtkEntryBuffer* buffer) {
    return reinterpret_cast<WholeBuffer*>(buffer);
}

// The byte offset of character `position` in `text`.
std::size_t byteOffset(const std::string& text, guint position) {
    // Example: in "héllo", position 2 gives byte 3, since é takes two bytes.
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), position) - text.c_str());
}

const char* getText(GtkEntryBuffer* buffer, gsize* bytes) {
    const std::string& text = *asWhole(buffer)->text;
    if (bytes) *bytes = text.size();
    return text.c_str();
}

guint getLength(GtkEntryBuffer* buffer) {
    return asWhole(buffer)->chars;
}

guint insertText(GtkEntryBuffer* buffer, guint position, const char* chars, guint count) {
    WholeBuffer* self = asWhole(buffer);
    // The count is in characters, so the end of the inserted text is found by walking that many
    // characters of `chars`, and only those bytes are copied.
    const auto bytes = static_cast<std::size_t>(g_utf8_offset_to_pointer(chars, count) - chars);
    self->text->insert(byteOffset(*self->text, position), chars, bytes);
    self->chars += count;
    gtk_entry_buffer_emit_inserted_text(buffer, position, chars, count);
    return count;
}

guint deleteText(GtkEntryBuffer* buffer, guint position, guint count) {
    // Example of the clamping: with 5 characters, position 7 and count 3 become position 5 and
    // count 0, so no signal is emitted and 0 is returned.
    const guint length = asWhole(buffer)->chars;
    if (position > length) position = length;
    if (count > length - position) count = length - position;
    if (count > 0) gtk_entry_buffer_emit_deleted_text(buffer, position, count);
    return count;
}

// Runs as the class handler of "deleted-text", so the text is already out by the time the entry's
// own handlers for that signal run.
void deletedText(GtkEntryBuffer* buffer, guint position, guint count) {
    WholeBuffer* self = asWhole(buffer);
    const std::size_t start = byteOffset(*self->text, position);
    const std::size_t end = byteOffset(*self->text, position + count);
    self->text->erase(start, end - start);
    self->chars -= count;
    g_object_notify(G_OBJECT(buffer), "text");
    g_object_notify(G_OBJECT(buffer), "length");
}

gpointer parentClass = nullptr;

void finalize(GObject* object) {
    delete reinterpret_cast<WholeBuffer*>(object)->text;
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void classInit(gpointer klass, gpointer) {
    parentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = finalize;
    auto* buffer = GTK_ENTRY_BUFFER_CLASS(klass);
    buffer->get_text = getText;
    buffer->get_length = getLength;
    buffer->insert_text = insertText;
    buffer->delete_text = deleteText;
    buffer->deleted_text = deletedText;
}

void instanceInit(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<WholeBuffer*>(instance);
    self->text = new std::string();
    self->chars = 0;
}

GType wholeBufferType() {
    // The static makes the first call register the type and every later call return it, so the
    // type name is registered only once.
    static const GType type =
        g_type_register_static_simple(GTK_TYPE_ENTRY_BUFFER, "NuvexWholeTextBuffer", sizeof(WholeBufferClass),
                                      classInit, sizeof(WholeBuffer), instanceInit, GTypeFlags{});
    return type;
}

}  // namespace

WholeTextEntry::WholeTextEntry() {
    const auto buffer =
        GObjectRef<GtkEntryBuffer>::adopt(GTK_ENTRY_BUFFER(g_object_new(wholeBufferType(), nullptr)));
    // gtk_entry_set_buffer holds its own reference to the buffer.
    gtk_entry_set_buffer(gobj(), buffer.get());
}

}  // namespace nuvex
