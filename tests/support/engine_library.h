// An engine library loaded at run time, as a host loads it: the native
// shared library with dlopen, the Windows DLL with LoadLibrary (under Wine in
// the cross build). Only orvo_engine_eval and orvo_engine_free are used.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvo::testing {

class EngineLibrary {
 public:
  using EvalFn = char* (*)(const char*);
  using FreeFn = void (*)(char*);

  // False when the library cannot be loaded or lacks the two functions.
  bool load(const char* path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return false;
    eval_ = reinterpret_cast<EvalFn>(reinterpret_cast<void*>(GetProcAddress(module, "orvo_engine_eval")));
    free_ = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(module, "orvo_engine_free")));
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    eval_ = reinterpret_cast<EvalFn>(dlsym(module, "orvo_engine_eval"));
    free_ = reinterpret_cast<FreeFn>(dlsym(module, "orvo_engine_free"));
#endif
    return eval_ != nullptr && free_ != nullptr;
  }

  // The response text to `request` (null sends a null pointer), released as
  // a host releases it.
  std::string ask(const char* request) const {
    char* response = eval_(request);
    std::string text = response == nullptr ? std::string("<null response>") : std::string(response);
    if (response != nullptr) free_(response);
    return text;
  }

 private:
  EvalFn eval_ = nullptr;
  FreeFn free_ = nullptr;
};

}  // namespace orvo::testing
