#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrino::Base64 {

// The standard alphabet with '=' padding and no line breaks.
std::string encode(std::string_view bytes);

// None unless the text is whole groups of four from the standard alphabet, with '=' only
// as the padding of the last group. Unused bits of the last group are ignored.
std::optional<std::string> decode(std::string_view text);

} // namespace ombrino::Base64
