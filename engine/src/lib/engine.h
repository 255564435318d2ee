// The request router and the response envelope: one request text in, one
// response text out. Every response is {"ok":true,"value":R} or
// {"ok":false,"error":M}, compact, UTF-8, never empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvo::lib {

// Answers one request text (the bytes before the terminator). Internal faults,
// exhausted memory included, answer "engine panic"; nothing escapes.
std::string evaluate(std::string_view request) noexcept;

// Runs `work` inside the same fault boundary and envelope as evaluate():
// its error or value becomes the response, and an internal fault "engine
// panic".
std::string answer(const std::function<Result<json::Value>()>& work) noexcept;

// The envelope of a failure, as text.
std::string failure_text(std::string_view message);

}  // namespace orvo::lib
