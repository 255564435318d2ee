// The authoring tools for the playground page: lint, the place of a rule
// error and the trace of an expression, behind one call that takes a JSON
// request and gives a JSON response, so that the page's worker can use them
// as it uses the engine.
//
// Requests (a JSON object; "tool" chooses):
//   {"tool":"lint","text":T}
//       the findings for the pack whose text is T
//   {"tool":"lint","text":T,"pack":P}
//       the findings for the pack P, made by layering the text T over a base
//       pack: the places are looked up in T
//   {"tool":"locate","message":M,"pack":P,"text":T,"driver":D}
//       the place in the pack P of the rule error M (D: the driver the error
//       came with, or null); its line looked up in T (the pack's text, or
//       the layer's)
//   {"tool":"trace","expression":E,"pack":P,"plan":L,"status":S,"total":N}
//       the expression of text E evaluated as a state field of the plan L's
//       entity, with the device status S and the total N, under a trace
//
// Responses: {"ok":true,...} with, for lint, "findings": [{"line","column",
// "pointer","severity","message"}] (line 0 when the place is in no text the
// page shows); for locate, "place": {"pointer","description","exact","line",
// "column"} or null; for trace, "trace" (the lines `orvo expr --trace`
// prints), and "error" and "raised_by" when the evaluation failed. A request
// that cannot be read or names no tool gets {"ok":false,"error":MESSAGE}.
//
// A place that is not itself in the text takes the line of the nearest
// enclosing value that is: a layer names only what it changes.
//
// Contract: playground_request() never throws; a fault inside a tool gives
// {"ok":false,"error":"tool panic"}. The work is bounded as the tools' own
// is (lint by the pack's size, the trace by the evaluator's limits).
#pragma once
#include <string>
#include <string_view>

namespace orvo::authoring {

std::string playground_request(std::string_view request) noexcept;

}  // namespace orvo::authoring
