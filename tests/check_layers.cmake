# The engine's layers as the build compiles them: for each layer, the include
# flags of one of its own sources (from the build's compile_commands.json)
# must find the headers of the layers below it and must not find those of
# any layer above or beside it. A probe that includes one header is compiled
# (syntax only) with exactly those flags.
#
#   cmake -DCOMMANDS=compile_commands.json -DCXX=c++ -DWORK=dir -P check_layers.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${COMMANDS} commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")

# layer  header  whether the layer may include it
set(probes
    "platform|base/result.h|no"
    "base|platform/platform.h|yes" "base|json/value.h|no"
    "json|base/result.h|yes" "json|rules/schema.h|no" "json|data/device.h|no"
    "rules|json/value.h|yes" "rules|data/device.h|no" "rules|adapter/adapter.h|no"
    "data|json/value.h|yes" "data|rules/registry.h|no" "data|adapter/adapter.h|no"
    "adapter|data/electricity.h|yes" "adapter|expr/evaluator.h|no" "adapter|rules/schema.h|no"
    "expr|data/electricity.h|yes" "expr|adapter/adapter.h|no" "expr|plan/plan.h|no"
    "plan|expr/evaluator.h|yes" "plan|adapter/entries.h|yes" "plan|driver/record.h|no" "plan|rules/schema.h|no"
    "driver|plan/plan.h|yes" "driver|api/dispatch.h|no" "driver|rules/registry.h|no"
    "api|driver/record.h|yes" "api|rules/registry.h|yes" "api|lib/engine.h|no"
    "lib|api/dispatch.h|yes")

set(failures "")
set(checked 0)
foreach(probe ${probes})
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 layer)
  list(GET fields 1 header)
  list(GET fields 2 allowed)
  # The include flags (and definitions) of the layer's first source in the
  # compile commands.
  if(NOT DEFINED flags_${layer})
    foreach(i RANGE ${last})
      string(JSON file GET "${commands}" ${i} file)
      if(file MATCHES "/engine/src/${layer}/[^/]+\\.cpp$")
        string(JSON command ERROR_VARIABLE no_command GET "${commands}" ${i} command)
        if(no_command)
          message(FATAL_ERROR "${COMMANDS} has no command line for ${file}")
        endif()
        separate_arguments(arguments UNIX_COMMAND "${command}")
        set(flags)
        set(take_next OFF)
        foreach(argument ${arguments})
          if(take_next)
            list(APPEND flags -I${argument})
            set(take_next OFF)
          elseif(argument STREQUAL "-I" OR argument STREQUAL "-isystem")
            set(take_next ON)
          elseif(argument MATCHES "^-[ID].")
            list(APPEND flags ${argument})
          elseif(argument MATCHES "^-isystem(.+)$")
            list(APPEND flags -I${CMAKE_MATCH_1})
          endif()
        endforeach()
        set(flags_${layer} ${flags})
        break()
      endif()
    endforeach()
    if(NOT DEFINED flags_${layer})
      message(FATAL_ERROR "no source of the ${layer} layer in ${COMMANDS}")
    endif()
  endif()

  string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags_${layer}} ${WORK}/${name}.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  math(EXPR checked "${checked} + 1")
  if(allowed STREQUAL "yes" AND NOT status EQUAL 0)
    string(APPEND failures "the ${layer} layer cannot include ${header}:\n${err}\n")
  elseif(allowed STREQUAL "no" AND status EQUAL 0)
    string(APPEND failures "the ${layer} layer can include ${header}, a header of a layer it must not use\n")
  elseif(allowed STREQUAL "no" AND NOT err MATCHES "${header}")
    # Refused, but for another reason than the header not being found.
    string(APPEND failures "the ${layer} layer's probe of ${header} failed otherwise:\n${err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${checked} probes: every layer reaches the layers below it and no other")
