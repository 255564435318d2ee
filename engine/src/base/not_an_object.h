// The one text of an edit whose target holds something other than an
// object, shared by the quirk edits, the override edits and the state
// machine descriptor: context + ": " + target + " is not an object".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvo {

inline std::string not_an_object_text(std::string_view context, std::string_view target) {
  std::string text(context);
  text += ": ";
  text += target;
  text += " is not an object";
  return text;
}

inline Error not_an_object(std::string_view context, std::string_view target) {
  return fail(not_an_object_text(context, target));
}

}  // namespace orvo
