# One release number everywhere: the public header, `orvo --version`, the
# Windows DLL's version resource and the Python package all say VERSION (the
# project version).
#
#   cmake -DVERSION=x.y.z -DHEADER=include/orvo_rule_engine.h
#         [-DORVO=orvo [-DEMULATOR=wine]] [-DDLL=orvo_rule_engine.dll -DOBJDUMP=objdump]
#         [-DPYTHON_PACKAGE=bindings/python] -P check_version.cmake
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched "${VERSION}")
if(NOT matched)
  message(FATAL_ERROR "the project version ${VERSION} is not MAJOR.MINOR.PATCH")
endif()
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(patch ${CMAKE_MATCH_3})
set(checked "")

# The header's macros.
file(READ ${HEADER} header)
foreach(part MAJOR MINOR PATCH)
  string(TOLOWER ${part} name)
  if(NOT header MATCHES "\n#define ORVO_VERSION_${part} ${${name}}\n")
    message(FATAL_ERROR "${HEADER}: ORVO_VERSION_${part} is not ${${name}}")
  endif()
endforeach()
if(NOT header MATCHES "\n#define ORVO_VERSION_STRING \"${major}\\.${minor}\\.${patch}\"\n")
  message(FATAL_ERROR "${HEADER}: ORVO_VERSION_STRING is not \"${VERSION}\"")
endif()
list(APPEND checked "header")

# The command-line host.
if(DEFINED ORVO)
  execute_process(COMMAND ${EMULATOR} ${ORVO} --version OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "orvo ${VERSION}\n")
    message(FATAL_ERROR "orvo --version exited with ${rc} and printed \"${out}\", not \"orvo ${VERSION}\"\n${err}")
  endif()
  list(APPEND checked "orvo --version")
endif()

# The DLL's version resource, read from the resource section's bytes: the
# fixed part (signature FEEF04BD, then the file and product versions as
# major<<16|minor and patch<<16|build, little-endian) and the FileVersion and
# ProductVersion strings (UTF-16LE).
if(DEFINED DLL)
  execute_process(COMMAND ${OBJDUMP} -s -j .rsrc ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read the resource section of ${DLL}")
  endif()
  set(bytes "")
  string(REPLACE "\n" ";" lines "${dump}")
  foreach(line ${lines})
    # " 70e4b080 bd04effe 00000100 01000000 00000000  ................"
    if(line MATCHES "^ [0-9a-f]+ (([0-9a-f]+ ?)+)  ")
      string(REGEX REPLACE "^ [0-9a-f]+ " "" words "${line}")
      # At most four words of four bytes, then two spaces and the text.
      string(SUBSTRING "${words}" 0 35 words)
      string(REGEX REPLACE "[^0-9a-f]" "" words "${words}")
      string(APPEND bytes "${words}")
    endif()
  endforeach()
  string(FIND "${bytes}" "bd04effe" at)
  if(at LESS 0)
    message(FATAL_ERROR "${DLL} has no version resource")
  endif()
  # A 16-bit value as 4 hex digits, little-endian.
  function(le16 value out)
    math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 hex)
    string(LENGTH "${hex}" length)
    while(length LESS 4)
      string(PREPEND hex "0")
      string(LENGTH "${hex}" length)
    endwhile()
    string(SUBSTRING "${hex}" 2 2 low)
    string(SUBSTRING "${hex}" 0 2 high)
    set(${out} "${low}${high}" PARENT_SCOPE)
  endfunction()
  le16(${major} hex_major)
  le16(${minor} hex_minor)
  le16(${patch} hex_patch)
  # signature, struct version, file MS, file LS, product MS, product LS
  set(fixed "${hex_minor}${hex_major}${hex_patch}0000")
  math(EXPR from "${at} + 16")
  string(SUBSTRING "${bytes}" ${from} 32 versions)
  if(NOT versions STREQUAL "${fixed}${fixed}")
    message(FATAL_ERROR "${DLL}: the fixed file and product versions read ${versions}, not ${VERSION}.0 (${fixed}${fixed})")
  endif()
  function(utf16 text out)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    set(${out} "${hex}" PARENT_SCOPE)
  endfunction()
  utf16("${VERSION}" version16)
  foreach(name FileVersion ProductVersion)
    utf16("${name}" name16)
    if(NOT bytes MATCHES "${name16}0000(0000)?${version16}0000")
      message(FATAL_ERROR "${DLL}: the ${name} string of the version resource is not \"${VERSION}\"")
    endif()
  endforeach()
  list(APPEND checked "the DLL's version resource")
endif()

# The Python package: __version__ and the version of its pyproject.toml.
if(DEFINED PYTHON_PACKAGE)
  file(READ ${PYTHON_PACKAGE}/orvo_rule_engine/__init__.py init)
  if(NOT init MATCHES "\n__version__ = \"${major}\\.${minor}\\.${patch}\"\n")
    message(FATAL_ERROR "${PYTHON_PACKAGE}/orvo_rule_engine/__init__.py: __version__ is not \"${VERSION}\"")
  endif()
  file(READ ${PYTHON_PACKAGE}/pyproject.toml project)
  if(NOT project MATCHES "\nversion = \"${major}\\.${minor}\\.${patch}\"\n")
    message(FATAL_ERROR "${PYTHON_PACKAGE}/pyproject.toml: version is not \"${VERSION}\"")
  endif()
  list(APPEND checked "the Python package")
endif()

list(JOIN checked ", " checked)
message(STATUS "version ${VERSION} in ${checked}")
