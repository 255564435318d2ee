// The request router and the response envelope: one request text in, one
// response text out. Every response is {"ok":true,"value":R} or
// {"ok":false,"error":M}, compact, UTF-8, never empty.
#pragma once

#include <string>
#include <string_view>

namespace orvo::lib {

// Answers one request text (the bytes before the terminator). Internal faults,
// exhausted memory included, answer "engine panic"; nothing escapes.
std::string evaluate(std::string_view request) noexcept;

// The envelope of a failure, as text.
std::string failure_text(std::string_view message);

}  // namespace orvo::lib
