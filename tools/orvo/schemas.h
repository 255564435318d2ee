// The editor schemas of schemas/, built into orvo (the build generates their
// table from the files) so that `orvo schema NAME` works wherever orvo runs.
#pragma once
#include <cstddef>
#include <string_view>

namespace orvo::cli {

struct EmbeddedSchema {
  std::string_view name;  // the file's name without ".schema.json"
  std::string_view text;  // the file itself
};

extern const EmbeddedSchema embedded_schemas[];
extern const std::size_t embedded_schema_count;

}  // namespace orvo::cli
