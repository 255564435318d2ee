// The share link: the playground's whole state (the pack or layer, the
// device, the create options, the inputs and the expression) as JSON,
// compressed with raw deflate and written in base64url after "#s=".
//
// A link comes from whoever sent it: reading one gives back only strings of
// the known fields, stops at a bounded size of inflated text, and the page
// shows what it holds as text, never as markup or code.
"use strict";

const shareFields = ["base", "pack", "device", "options", "inputs", "expr"];
// An inflated state larger than this is refused (a link is a few kilobytes;
// a small link can inflate to a huge text).
const shareLimit = 8 * 1024 * 1024;

function toBase64Url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function encodeShare(state) {
  const picked = {};
  for (const field of shareFields) picked[field] = String(state[field]);
  const input = new Blob([JSON.stringify(picked)]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  const bytes = new Uint8Array(await new Response(input).arrayBuffer());
  return "s=" + toBase64Url(bytes);
}

// The state in a fragment ("s=..."), or null when the fragment holds none.
// Throws with a reason when it holds a broken one.
async function decodeShare(fragment) {
  if (!fragment.startsWith("s=")) return null;
  let bytes;
  try {
    bytes = fromBase64Url(fragment.slice(2));
  } catch (error) {
    throw new Error("the share link is damaged (not base64url)");
  }
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
  const chunks = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > shareLimit) {
        await reader.cancel();
        throw new Error("the share link's state is larger than " + shareLimit + " bytes");
      }
      chunks.push(value);
    }
  } catch (error) {
    if (String(error.message).startsWith("the share link")) throw error;
    throw new Error("the share link is damaged (it does not inflate)");
  }
  const joined = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    joined.set(chunk, at);
    at += chunk.length;
  }
  let parsed;
  try {
    parsed = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(joined));
  } catch (error) {
    throw new Error("the share link is damaged (its state is not JSON text)");
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed))
    throw new Error("the share link is damaged (its state is not an object)");
  const state = {};
  for (const field of shareFields)
    if (typeof parsed[field] === "string") state[field] = parsed[field];
  return state;
}
