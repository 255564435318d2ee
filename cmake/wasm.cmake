# The engine as WebAssembly, for the playground (web/): the engine's sources
# built with the WebAssembly toolchain, exporting the four functions of the
# C interface and, beside them, the authoring tools' call for the page
# (orvo_playground_eval). Configured through that toolchain's CMake file (web/build does
# it); nothing else of the project is built here.
#
#   bin/orvo_engine.js    a loader: createOrvoEngine() resolves to the module
#   bin/orvo_engine.wasm  the engine

# The toolchain's C++ library has no floating-point <charconv>; the engine
# gets it from this header (see there).
foreach(layer ${ORVO_ENGINE_LAYERS})
  target_compile_options(orvo_engine_${layer} PUBLIC -fwasm-exceptions
                         "SHELL:-include ${PROJECT_SOURCE_DIR}/engine/src/platform/wasm_charconv.h")
endforeach()

add_executable(orvo_engine ${PROJECT_SOURCE_DIR}/engine/src/lib/exports.cpp
                           ${PROJECT_SOURCE_DIR}/tools/playground/exports.cpp)
target_link_libraries(orvo_engine PRIVATE orvo_authoring orvo_engine_core)
# Faults are C++ exceptions caught at the boundary: the WebAssembly exception
# instructions, which both Node and current browsers run. The stack is 1 MiB,
# four times what the deepest request needs on 32-bit Windows; the heap grows.
target_link_options(orvo_engine PRIVATE
  -fwasm-exceptions
  -sMODULARIZE=1
  -sEXPORT_NAME=createOrvoEngine
  -sENVIRONMENT=web,worker,node
  -sALLOW_MEMORY_GROWTH=1
  -sTOTAL_STACK=1048576
  -sFILESYSTEM=0
  "-sEXPORTED_FUNCTIONS=['_orvo_engine_alloc','_orvo_engine_dealloc','_orvo_engine_eval','_orvo_engine_free','_orvo_playground_eval']"
  "-sEXPORTED_RUNTIME_METHODS=[]")

# A check of the floating-point conversions against the native C++ library's
# (test wasm_charconv): the same program is built natively by the tests.
add_executable(charconv_check ${PROJECT_SOURCE_DIR}/tests/web/charconv_check.cpp)
target_compile_options(charconv_check PRIVATE "SHELL:-include ${PROJECT_SOURCE_DIR}/engine/src/platform/wasm_charconv.h")
# One file, the module inside: Node runs it as it stands.
target_link_options(charconv_check PRIVATE -sENVIRONMENT=node -sSINGLE_FILE=1)
