/*
 * Gives the orvo commands their common ground: input read whole into memory, flags lifted out of
 * the argument list before the rest is parsed, and exceptions turned into exit status 1.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"

namespace orvo::cli {

int guarded(int (*command)(std::vector<const char*>), std::vector<const char*> args) {
  try {
    return command(std::move(args));
  } catch (const std::exception& e) {
    // Flushed first, so that output printed before the fault is not left behind the message.
    std::fflush(stdout);
    std::fprintf(stderr, "orvo: internal fault: %s\n", e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "orvo: internal fault\n");
  }
  return 1;
}

bool read_text(const char* path, std::string& text) {
  std::ostringstream content;
  if (std::strcmp(path, "-") == 0) {
    content << std::cin.rdbuf();
    text = content.str();
    return true;
  }
  // Binary mode keeps the bytes as stored, so columns and offsets worked out later match the file.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "orvo: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  content << file.rdbuf();
  if (file.bad()) {
    std::fprintf(stderr, "orvo: cannot read %s\n", path);
    return false;
  }
  text = content.str();
  return true;
}

bool is_test_file_name(const std::string& path) {
  const std::string suffix = ".test.jsonl";
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Strictly longer, so a file named just ".test.jsonl" does not count, while "dir/a.test.jsonl"
  // does.
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool take_option(std::vector<const char*>& args, const char* flag) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (std::strcmp(*it, flag) == 0) {
      // Erasing invalidates the iterator, hence the immediate return; a second copy of the flag
      // stays in the list.
      args.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace orvo::cli
