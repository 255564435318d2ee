// orvo lint: the lint unit's findings for a pack and, optionally, devices.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/lint.h"
#include "commands.h"

namespace orvo::cli {

// Reads the pack, the device files and an optional options file through one loop, passes them to
// the linter and prints one finding a line. A negative return is a usage error, which main turns
// into the synopsis and exit status 2; an unreadable or malformed file ends the run with 1 before
// any linting.
int lint_command(std::vector<const char*> args) {
  const bool as_json = take_option(args, "--json");
  const bool strict = take_option(args, "--strict");
  const char* options_path = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::string_view(args[i]) != "--options") continue;
    if (i + 1 >= args.size()) return -1;
    options_path = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    // Only the first --options is taken out; a second one stays in args and is refused below as an
    // option.
    break;
  }
  // Tested before the options path is appended, so that path cannot pass for the pack.
  if (args.empty()) return -1;
  if (options_path != nullptr) args.push_back(options_path);  // read with the others, taken off below
  for (const char* arg : args)
    if (arg[0] == '-' && arg[1] != '\0') return -1;

  std::vector<authoring::Document> documents;
  for (const char* path : args) {
    std::string text;
    if (!read_text(path, text)) return 1;
    authoring::Document doc;
    std::string error;
    if (!authoring::read_document(path, std::move(text), doc, error)) {
      // The reader's message ends with the line and the column.
      authoring::Finding f;
      f.file = path;
      f.message = error;
      authoring::split_reader_position(f);
      std::printf("%s\n",
                  as_json ? authoring::finding_json(f).c_str() : authoring::format_finding(f).c_str());
      return 1;
    }
    documents.push_back(std::move(doc));
  }

  std::optional<authoring::Document> options;
  // For pack, device and options, documents shrinks from three to two, so front() is the pack and
  // subspan(1) holds just the device.
  if (options_path != nullptr) {
    options = std::move(documents.back());
    documents.pop_back();
  }
  std::vector<authoring::Finding> findings =
      authoring::lint(documents.front(), std::span<const authoring::Document>(documents).subspan(1),
                      options ? &*options : nullptr);
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const authoring::Finding& f : findings) {
    (f.severity == authoring::Severity::error ? errors : warnings) += 1;
    std::printf("%s\n", as_json ? authoring::finding_json(f).c_str() : authoring::format_finding(f).c_str());
  }
  // Flushed first so the findings come before the stderr summary when both streams share a
  // terminal.
  std::fflush(stdout);
  if (!as_json && !findings.empty())
    std::fprintf(stderr, "%zu %s, %zu %s\n", errors, errors == 1 ? "error" : "errors", warnings,
                 warnings == 1 ? "warning" : "warnings");
  std::fflush(stdout);
  // Two warnings and no errors give 0, or 1 with --strict.
  return errors > 0 || (strict && warnings > 0) ? 1 : 0;
}

}  // namespace orvo::cli
