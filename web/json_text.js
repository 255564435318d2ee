// Cutting JSON texts without re-encoding them: the page shows the engine's
// answers and passes its own texts on with numbers in their written form (5.0
// stays a float, 5 an integer), which a parse and stringify would lose. Every
// function here takes a text already known to be valid JSON.
"use strict";

function skipSpace(text, i) {
  while (i < text.length && " \t\r\n".includes(text[i])) i++;
  return i;
}

// The end of the JSON value that starts at i. Nesting is counted, not
// recursed into, so a deep value cannot exhaust the stack.
function skipValue(text, i) {
  if (text[i] === '"') {
    i++;
    while (text[i] !== '"') i += text[i] === "\\" ? 2 : 1;
    return i + 1;
  }
  if (text[i] === "{" || text[i] === "[") {
    let depth = 0;
    for (;;) {
      const d = text[i];
      if (d === '"') {
        i = skipValue(text, i);
        continue;
      }
      if (d === "{" || d === "[") depth++;
      else if (d === "}" || d === "]") {
        depth--;
        if (depth === 0) return i + 1;
      }
      i++;
    }
  }
  while (i < text.length && !",}] \t\r\n".includes(text[i])) i++;
  return i;
}

// The members of the object TEXT: each name and the extent of its value.
function jsonMembers(text) {
  const found = [];
  let i = skipSpace(text, 0) + 1;
  for (;;) {
    i = skipSpace(text, i);
    if (i >= text.length || text[i] === "}") return found;
    const nameStart = i;
    i = skipValue(text, i);
    const name = JSON.parse(text.slice(nameStart, i));
    i = skipSpace(text, i) + 1;
    const start = skipSpace(text, i);
    i = skipValue(text, start);
    found.push({ name, start, end: i });
    i = skipSpace(text, i);
    if (text[i] === ",") i++;
  }
}

// The texts of the elements of the array TEXT.
function jsonElements(text) {
  const found = [];
  let i = skipSpace(text, 0) + 1;
  for (;;) {
    i = skipSpace(text, i);
    if (i >= text.length || text[i] === "]") return found;
    const start = i;
    i = skipValue(text, i);
    found.push(text.slice(start, i));
    i = skipSpace(text, i);
    if (text[i] === ",") i++;
  }
}

// The text of member NAME of the "value" of a successful response.
function valueMember(response, name) {
  const value = jsonMembers(response).find((m) => m.name === "value");
  const inner = response.slice(value.start, value.end);
  const member = jsonMembers(inner).find((m) => m.name === name);
  if (!member) throw new Error("the response has no member " + name);
  return inner.slice(member.start, member.end);
}

if (typeof module !== "undefined" && module.exports) module.exports = { jsonMembers, jsonElements, valueMember };
