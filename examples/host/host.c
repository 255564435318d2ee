/*
 * A minimal host of the rule engine in C: what a Windows host does with
 * orvo_rule_engine.dll, in a hundred and fifty lines.
 *
 *   host PACK.json DEVICE.json OPTIONS.json INPUTS.jsonl
 *
 * It registers the rule pack under the id "home", creates a driver for the
 * device, then hands the driver one input after another (one JSON input
 * record a line), storing the driver each response gives back and passing
 * it in with the next request, as a host stores it between device events.
 * For each input it prints the output records, and for a refused request
 * the engine's message; the stored driver stays as it was then.
 *
 * A real host parses responses with its JSON library. This one needs only
 * two things from a response, "ok" and the text of one member, and finds
 * them with a small scanner, so that the example depends on nothing but the
 * engine's header and import library.
 *
 * Build (mingw-w64):  i686-w64-mingw32-gcc -std=c99 host.c -Iinclude
 *                         lib/liborvo_rule_engine.dll.a -o host.exe
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvo_rule_engine.h"

/* The whole file as a NUL-terminated text, or null. */
static char* read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  char* text = NULL;
  long size;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    text = malloc((size_t)size + 1);
    if (text != NULL && fread(text, 1, (size_t)size, f) == (size_t)size) {
      text[size] = '\0';
    } else {
      free(text);
      text = NULL;
    }
  }
  fclose(f);
  return text;
}

/* The end of the JSON value that starts at p (the response is compact). */
static const char* skip_value(const char* p) {
  int depth = 0;
  do {
    if (*p == '"') {
      for (++p; *p != '"'; ++p)
        if (*p == '\\') ++p;
      ++p;
    } else if (*p == '{' || *p == '[') {
      ++depth, ++p;
    } else if (*p == '}' || *p == ']') {
      --depth, ++p;
    } else if (*p == ',' || *p == ':') {
      ++p;
    } else { /* a number, true, false or null */
      while (*p != ',' && *p != ':' && *p != '}' && *p != ']' && *p != '\0') ++p;
    }
  } while (depth > 0 && *p != '\0');
  return p;
}

/* A copy of the text of member `name` of the response's "value" object,
 * which the engine writes as {"ok":true,"value":{...}}; null when absent. */
static char* value_member(const char* response, const char* name) {
  const char* p = response + strlen("{\"ok\":true,\"value\":{");
  size_t name_length = strlen(name);
  while (*p == '"') {
    const char* key = p + 1;
    const char* value = skip_value(p) + 1; /* past the ':' */
    const char* end = skip_value(value);
    if ((size_t)(value - 2 - key) == name_length && strncmp(key, name, name_length) == 0) {
      char* copy = malloc((size_t)(end - value) + 1);
      if (copy == NULL) return NULL;
      memcpy(copy, value, (size_t)(end - value));
      copy[end - value] = '\0';
      return copy;
    }
    p = *end == ',' ? end + 1 : end;
  }
  return NULL;
}

/* Sends a request made of the given pieces, one after another. The request
 * text lies in a block from orvo_engine_alloc, which the host releases with
 * the size it asked for; the response is the caller's to free. */
static char* ask(const char* const* pieces, size_t count) {
  size_t length = 1, i;
  unsigned char* block;
  char* response;
  for (i = 0; i < count; ++i) length += strlen(pieces[i]);
  block = orvo_engine_alloc((uint32_t)length);
  if (block == NULL) return NULL;
  for (i = 0, length = 0; i < count; ++i) {
    memcpy(block + length, pieces[i], strlen(pieces[i]));
    length += strlen(pieces[i]);
  }
  response = orvo_engine_eval((const char*)block);
  orvo_engine_dealloc(block, (uint32_t)(length + 1));
  return response;
}

static int succeeded(const char* response) { return strncmp(response, "{\"ok\":true", 10) == 0; }

int main(int argc, char** argv) {
  char *pack, *device, *options, *inputs, *driver, *response, *line;
  int status = 0;
  long now = 0;
  if (argc != 5) {
    fprintf(stderr, "usage: host PACK.json DEVICE.json OPTIONS.json INPUTS.jsonl\n");
    return 2;
  }
  pack = read_file(argv[1]);
  device = read_file(argv[2]);
  options = read_file(argv[3]);
  inputs = read_file(argv[4]);
  if (pack == NULL || device == NULL || options == NULL || inputs == NULL) {
    fprintf(stderr, "host: cannot read an input file\n");
    return 1;
  }

  {
    const char* install[] = {"{\"op\":\"install_rules\",\"rules_id\":\"home\",\"rules\":", pack, "}"};
    response = ask(install, 3);
    printf("install_rules: %s\n", response);
    if (!succeeded(response)) return 1;
    orvo_engine_free(response);
  }
  {
    const char* create[] = {"{\"op\":\"create\",\"rules_id\":\"home\",\"device\":", device, ",\"options\":", options, "}"};
    response = ask(create, 5);
    if (!succeeded(response)) {
      printf("create: %s\n", response);
      return 1;
    }
    driver = value_member(response, "driver");
    {
      char* warnings = value_member(response, "warnings");
      printf("create: driver of %u bytes, warnings %s\n", (unsigned)strlen(driver), warnings);
      free(warnings);
    }
    orvo_engine_free(response);
  }

  for (line = strtok(inputs, "\r\n"); line != NULL; line = strtok(NULL, "\r\n")) {
    char clock[32];
    const char* handle[7];
    if (line[0] == '\0' || line[0] == '#') continue;
    snprintf(clock, sizeof clock, "%ld", ++now);
    handle[0] = "{\"op\":\"handle\",\"rules_id\":\"home\",\"driver\":";
    handle[1] = driver;
    handle[2] = ",\"now\":";
    handle[3] = clock;
    handle[4] = ",\"input\":";
    handle[5] = line;
    handle[6] = "}";
    response = ask(handle, 7);
    printf("> %s\n", line);
    if (succeeded(response)) {
      char* outputs = value_member(response, "outputs");
      free(driver);
      driver = value_member(response, "driver");
      printf("  %s\n", outputs);
      free(outputs);
    } else {
      /* The host keeps the driver it stored. */
      printf("  refused: %s\n", response);
      status = 1;
    }
    orvo_engine_free(response);
  }
  free(driver);
  free(pack);
  free(device);
  free(options);
  free(inputs);
  return status;
}
