// What a module says about itself, for the desktop's media controls and the sound server:
// its title (the song name), its author (the "by X" credit line of its message) and its
// length. Plain text, at most MODULE_TAG_BYTES bytes of valid UTF-8 without control
// characters; empty where the module does not say.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t MODULE_TAG_BYTES = 128;

struct openmpt_module;

struct ModuleTags {
    std::string title;
    std::string author;
    int64_t lengthMicroseconds = 0;
};

// From a module file's bytes, through the decoder; all empty when it does not parse.
ModuleTags ReadModuleTags(const void *bytes, size_t size);
// The same from a module already open, at no cost of its own.
ModuleTags ReadModuleTags(openmpt_module *mod);

// From the decoder's own metadata: the title as it is, the author from the artist field or,
// when that is empty, from the first message line that starts with "by ".
ModuleTags TagsFromMetadata(std::string_view title, std::string_view artist,
                            std::string_view message);
