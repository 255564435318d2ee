#include "api/dispatch.h"

namespace orvo::api {

Result<json::Value> dispatch(const json::Value& request) {
  (void)request;
  return fail("unknown engine operation");
}

}  // namespace orvo::api
