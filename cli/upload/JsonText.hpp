#pragma once
// Writing JSON text directly: `upload` builds a 500-object body on every run,
// and going through a DOM costs more than the rest of the command's work.

#include <cstdint>
#include <string>
#include <string_view>

namespace cli::upload {

// Appends `s` as a JSON string literal. Text that is not valid UTF-8 (a
// window title cut in the middle of a character) gets U+FFFD in place of each
// broken sequence instead of failing the batch.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace cli::upload
