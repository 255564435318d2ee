// The commands of orvo that live in files of their own, and the file
// helpers they share. Each returns the exit status, or -1 for a usage error
// (main prints the synopsis then).
#pragma once
#include <string>
#include <vector>

namespace orvo::cli {

int lint_command(std::vector<const char*> args);
int test_command(std::vector<const char*> args);
int expr_command(std::vector<const char*> args);
int schema_command(std::vector<const char*> args);
int init_command(std::vector<const char*> args);

// The whole content of a file ("-" is standard input); false with a message
// on standard error when it cannot be read.
bool read_text(const char* path, std::string& text);

// Whether a path names a test file of orvo test (NAME.test.jsonl).
bool is_test_file_name(const std::string& path);

// Takes the flag out of the arguments; whether it was there.
bool take_option(std::vector<const char*>& args, const char* flag);

}  // namespace orvo::cli
