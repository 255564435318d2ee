// orvo lint: the lint unit's findings for a pack and, optionally, devices.
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/lint.h"
#include "commands.h"

namespace orvo::cli {

int lint_command(std::vector<const char*> args) {
  const bool as_json = take_option(args, "--json");
  const bool strict = take_option(args, "--strict");
  if (args.empty()) return -1;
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

  std::vector<authoring::Finding> findings =
      authoring::lint(documents.front(), std::span<const authoring::Document>(documents).subspan(1));
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const authoring::Finding& f : findings) {
    (f.severity == authoring::Severity::error ? errors : warnings) += 1;
    std::printf("%s\n", as_json ? authoring::finding_json(f).c_str() : authoring::format_finding(f).c_str());
  }
  std::fflush(stdout);
  if (!as_json && !findings.empty())
    std::fprintf(stderr, "%zu %s, %zu %s\n", errors, errors == 1 ? "error" : "errors", warnings,
                 warnings == 1 ? "warning" : "warnings");
  std::fflush(stdout);
  return errors > 0 || (strict && warnings > 0) ? 1 : 0;
}

}  // namespace orvo::cli
