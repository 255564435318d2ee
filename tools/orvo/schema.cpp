// orvo schema: prints one of the editor schemas.
#include <cstdio>
#include <string_view>

#include "commands.h"
#include "schemas.h"

namespace orvo::cli {

// Prints the embedded schema whose name equals the single argument, or lists the known names when
// there is no argument or no match.
int schema_command(std::vector<const char*> args) {
  if (args.size() > 1) return -1;
  if (args.size() == 1) {
    for (std::size_t i = 0; i < embedded_schema_count; ++i) {
      if (embedded_schemas[i].name != args[0]) continue;
      std::fwrite(embedded_schemas[i].text.data(), 1, embedded_schemas[i].text.size(), stdout);
      std::fflush(stdout);
      return 0;
    }
    std::fprintf(stderr, "orvo: no schema named %s\n", args[0]);
  }
  // An argument gets this far only if no name matched; the list then follows the error to stderr,
  // and stdout stays empty.
  std::FILE* out = args.empty() ? stdout : stderr;
  std::fputs("schemas:", out);
  // A string_view need not end in NUL, so the precision bounds each name.
  for (std::size_t i = 0; i < embedded_schema_count; ++i)
    std::fprintf(out, " %.*s", static_cast<int>(embedded_schemas[i].name.size()),
                 embedded_schemas[i].name.data());
  std::fputc('\n', out);
  return args.empty() ? 0 : 1;
}

}  // namespace orvo::cli
