# The linker script of the setup stub and the uninstaller: the linker's own default with
# two sections folded into others, as each section of the file is padded to the file
# alignment (512 bytes) and has a header of its own. The read-only data (.rdata: strings,
# tables) goes at the end of the code section, which is read-only too; the few
# initialised variables (.data) go into the import section, which the loader writes
# and which is writable already. What stays: code, zeroed data, imports, resources, and
# the base relocations last, after the resources (tools/mksetup/pe_resources.cpp moves
# only those when it puts in a new resource section).
# The default script is read from the linker at configure time; a linker whose script
# does not have the pieces changed here stops the configuration.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -Wl,--verbose -nostdlib -x c /dev/null -o /dev/null
                OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE rc)
string(FIND "${verbose}" "==================================================" first)
if(first LESS 0)
  message(FATAL_ERROR "stub-sections: the linker does not print its default script")
endif()
string(SUBSTRING "${verbose}" ${first} -1 script)
string(REGEX REPLACE "^=+\n" "" script "${script}")
string(FIND "${script}" "==================================================" last)
string(SUBSTRING "${script}" 0 ${last} script)

# Cuts the output section statement that starts with `start` (up to `next`, the statement
# after it) from `script`, and gives back what its braces hold.
function(tarnel_take_section var body start next)
  string(FIND "${${var}}" "${start}" from)
  string(FIND "${${var}}" "${next}" to)
  if(from LESS 0 OR to LESS from)
    message(FATAL_ERROR "stub-sections: no '${start}' before '${next}' in the linker's script")
  endif()
  math(EXPR length "${to} - ${from}")
  string(SUBSTRING "${${var}}" ${from} ${length} statement)
  string(FIND "${statement}" "{" open)
  string(FIND "${statement}" "}" close REVERSE)
  math(EXPR open "${open} + 1")
  math(EXPR inner "${close} - ${open}")
  string(SUBSTRING "${statement}" ${open} ${inner} inside)
  string(REPLACE "${statement}" "" rest "${${var}}")
  set(${var} "${rest}" PARENT_SCOPE)
  set(${body} "${inside}" PARENT_SCOPE)
endfunction()

# Puts `text` before the closing brace of the statement that starts with `start`.
function(tarnel_append_to var start text)
  string(FIND "${${var}}" "${start}" from)
  if(from LESS 0)
    message(FATAL_ERROR "stub-sections: no '${start}' in the linker's script")
  endif()
  string(SUBSTRING "${${var}}" ${from} -1 tail)
  string(FIND "${tail}" "\n  }" close)
  math(EXPR at "${from} + ${close}")
  string(SUBSTRING "${${var}}" 0 ${at} head)
  string(SUBSTRING "${${var}}" ${at} -1 after)
  set(${var} "${head}\n${text}${after}" PARENT_SCOPE)
endfunction()

tarnel_take_section(script data "  .data BLOCK" "  .rdata BLOCK")
tarnel_append_to(script "  .idata BLOCK" "${data}")
tarnel_take_section(script rdata "  .rdata BLOCK" "  __rt_psrelocs_size")
tarnel_append_to(script "  .text " "${rdata}")
set(TARNEL_STUB_SCRIPT ${CMAKE_BINARY_DIR}/stub-sections.ld)
file(WRITE ${TARNEL_STUB_SCRIPT} "${script}")
