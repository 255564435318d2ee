// The commands of orvo that live in files of their own, and the file
// helpers they share. Each returns the exit status, or -1 for a usage error
// (main prints the synopsis then).
#pragma once
#include <string>
#include <vector>

#include "json/value.h"

namespace orvo::cli {

int lint_command(std::vector<const char*> args);
int test_command(std::vector<const char*> args);
int expr_command(std::vector<const char*> args);
int schema_command(std::vector<const char*> args);
int init_command(std::vector<const char*> args);

// Warnings on standard error about what silently does nothing: a device
// document's "dpmap", and an input (at `where`, "FILE:LINE") of a type the
// driver ignores or with report dp ids no adapter entry maps.
void warn_device(const std::string& name, const json::Value& device);
void warn_input(const std::string& where, const json::Value& input, const json::Value& driver);

// On standard error, where in the pack a rule error (`message`, answered at
// `where`) came from, when it can be found; `driver` is null when creation
// failed.
void explain_rule_error(const json::Value& pack, const json::Value& driver, const std::string& message,
                        const std::string& where);

// Runs a command inside a fault boundary: an internal fault (an exception,
// memory exhausted) ends it with a message and exit status 1 instead of
// taking the program down.
int guarded(int (*command)(std::vector<const char*>), std::vector<const char*> args);

// The whole content of a file ("-" is standard input); false with a message
// on standard error when it cannot be read.
bool read_text(const char* path, std::string& text);

// Whether a path names a test file of orvo test (NAME.test.jsonl).
bool is_test_file_name(const std::string& path);

// Takes the flag out of the arguments; whether it was there.
bool take_option(std::vector<const char*>& args, const char* flag);

}  // namespace orvo::cli
