/*
 * Turns the decoder's raw metadata into bounded plain text and a length in microseconds. Given a
 * file's bytes, ReadModuleTags opens a temporary module, passes it to the overload for an open one
 * and destroys it. That overload copies out the strings for TagsFromMetadata, which cleans them
 * without needing a module.
 */
#include "module_tags.h"

#include <libopenmpt/libopenmpt.h>

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (shortest form, no surrogates,
// at most U+10FFFF), or 0 when it is not one; `code` is its code point.
size_t Utf8Sequence(std::string_view s, uint32_t &code) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    // Read before any length check, so `s` must not be empty; CleanTag's loop ensures that.
    uint8_t lead = byte(0);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : (lead & 0xF0) == 0xE0        ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || length > s.size()) return 0;
    // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, giving 2, then 0x82, then
    // 0x20AC.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Indexed by length. E0 80 80 passes the lead and continuation tests but decodes to 0, below
    // 0x800, and is refused.
    static const uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Runs of white space and control characters become one space, invalid bytes go, and the
// text stops at a whole character within the bound.
std::string CleanTag(std::string_view raw) {
    std::string out;
    bool gap = false;
    for (size_t i = 0; i < raw.size();) {
        uint32_t code = 0;
        size_t length = Utf8Sequence(raw.substr(i), code);
        if (length == 0) {
            // Only one byte is dropped, so a valid character right after a broken lead survives.
            ++i;
            continue;
        }
        bool control = code <= 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        if (control) {
            // The space is only owed here and written before the next kept character, so none
            // leads or trails.
            gap = !out.empty();
        } else {
            // The owed space counts too: 127 bytes, a space and one letter make 129, so the text
            // ends at 127.
            if (out.size() + gap + length > MODULE_TAG_BYTES) break;
            if (gap) out += ' ';
            gap = false;
            out.append(raw.substr(i, length));
        }
        i += length;
    }
    return out;
}

// The result points into `message` and lives no longer than its text.
std::string_view CreditLine(std::string_view message) {
    while (!message.empty()) {
        size_t end = message.find_first_of("\r\n");
        std::string_view line = message.substr(0, end);
        size_t start = line.find_first_not_of(" \t");
        if (start != std::string_view::npos) line.remove_prefix(start);
        if (line.size() > 3 && (line[0] == 'b' || line[0] == 'B') &&
            (line[1] == 'y' || line[1] == 'Y') && line[2] == ' ')
            return line.substr(3);
        if (end == std::string_view::npos) break;
        // CRLF leaves an empty line between its two characters, which matches nothing.
        message.remove_prefix(end + 1);
    }
    return {};
}

std::string Metadata(openmpt_module *mod, const char *key) {
    const char *value = openmpt_module_get_metadata(mod, key);
    std::string text = value ? value : "";
    openmpt_free_string(value);
    return text;
}

}  // namespace

ModuleTags TagsFromMetadata(std::string_view title, std::string_view artist,
                            std::string_view message) {
    ModuleTags tags;
    tags.title = CleanTag(title);
    tags.author = CleanTag(artist);
    // Tested after cleaning, so an artist field of only blanks also falls back to the message.
    if (tags.author.empty()) tags.author = CleanTag(CreditLine(message));
    return tags;
}

ModuleTags ReadModuleTags(openmpt_module *mod) {
    ModuleTags tags =
        TagsFromMetadata(Metadata(mod, "title"), Metadata(mod, "artist"), Metadata(mod, "message"));
    double seconds = openmpt_module_get_duration_seconds(mod);
    // NaN and infinity fail these tests and leave the length 0; the upper bound keeps the product
    // within int64_t.
    if (seconds > 0 && seconds < 1e9) tags.lengthMicroseconds = static_cast<int64_t>(seconds * 1e6);
    return tags;
}

// Samples are not needed for names and length; the song-length scan is.
ModuleTags ReadModuleTags(const void *bytes, size_t size) {
    static const openmpt_module_initial_ctl quick[] = {{"load.skip_samples", "1"},
                                                       {nullptr, nullptr}};
    openmpt_module *mod = openmpt_module_create_from_memory2(bytes, size, openmpt_log_func_silent,
                                                             nullptr, openmpt_error_func_ignore,
                                                             nullptr, nullptr, nullptr, quick);
    if (!mod) return {};
    ModuleTags tags = ReadModuleTags(mod);
    openmpt_module_destroy(mod);
    return tags;
}
