# The Windows tool under Wine against the Linux tool: the same modules give
# the same targets byte for byte (the date fixed by --date), the same console
# on standard output and standard error and the same exit status, for a plain
# run, -u, -v and -t DIR -n; a module on standard output ("-o -") is the
# target's bytes, with no CR put before an LF; a name with non-ASCII letters
# is found, read and written; -n leaves an existing target.
# cmake -DTOOL=… -DNATIVE_TOOL=… -DMAKER=… -DEMULATOR=… -DWORK_DIR=… -P windows_tool.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/fixtures)
execute_process(COMMAND ${EMULATOR} ${MAKER} ${WORK_DIR}/fixtures RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_fixtures: ${made}")
endif()
# A name of letters beyond ASCII, as the file system holds it in UTF-8.
file(COPY_FILE ${WORK_DIR}/fixtures/DEMO.MOD "${WORK_DIR}/fixtures/Grüße_♪.MOD")
# Each source by the name the lookup gives on both systems: NAME.MOD, or the file named.
set(modules DEMO EIGHT fifteen.mod losses "Grüße_♪")

# Runs both tools in fresh copies of the fixtures, `mode` and its arguments
# in one ;-list; each side's console and status are kept in <side>_output,
# <side>_errors and <side>_status.
function(run_both label)
  foreach(side linux windows)
    set(dir ${WORK_DIR}/${label}/${side})
    file(MAKE_DIRECTORY ${dir})
    file(GLOB fixtures ${WORK_DIR}/fixtures/*)
    file(COPY ${fixtures} DESTINATION ${dir})
    if(side STREQUAL "linux")
      set(command ${NATIVE_TOOL})
    else()
      set(command ${EMULATOR} ${TOOL})
    endif()
    execute_process(COMMAND ${command} --date=2024-02-29 ${ARGN} WORKING_DIRECTORY ${dir}
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    set(${side}_status "${status}" PARENT_SCOPE)
    set(${side}_output "${output}" PARENT_SCOPE)
    set(${side}_errors "${errors}" PARENT_SCOPE)
  endforeach()
endfunction()

# Every file of the Linux side's directory is the Windows side's, byte for byte, and no other stands there.
function(compare_trees label)
  file(GLOB_RECURSE linux_files RELATIVE ${WORK_DIR}/${label}/linux ${WORK_DIR}/${label}/linux/*)
  file(GLOB_RECURSE windows_files RELATIVE ${WORK_DIR}/${label}/windows ${WORK_DIR}/${label}/windows/*)
  list(SORT linux_files)
  list(SORT windows_files)
  if(NOT linux_files STREQUAL windows_files)
    message(SEND_ERROR "${label}: the files differ: Linux ${linux_files}, Windows ${windows_files}")
  endif()
  foreach(file IN LISTS linux_files)
    file(SHA256 ${WORK_DIR}/${label}/linux/${file} linux_hash)
    if(EXISTS ${WORK_DIR}/${label}/windows/${file})
      file(SHA256 ${WORK_DIR}/${label}/windows/${file} windows_hash)
      if(NOT linux_hash STREQUAL windows_hash)
        message(SEND_ERROR "${label}: ${file} is not the Linux tool's")
      endif()
    endif()
  endforeach()
endfunction()

function(compare_runs label)
  foreach(what status output errors)
    if(NOT "${linux_${what}}" STREQUAL "${windows_${what}}")
      message(SEND_ERROR "${label}: the ${what} differs:\nLinux: ${linux_${what}}\nWindows: ${windows_${what}}")
    endif()
  endforeach()
  compare_trees(${label})
endfunction()

run_both(plain ${modules})
compare_runs(plain)
run_both(unroll -u ${modules})
compare_runs(unroll)
run_both(verbose -v ${modules})
compare_runs(verbose)
# -t DIR -n: into an empty directory.
file(MAKE_DIRECTORY ${WORK_DIR}/fixtures/out)
run_both(directory -t out -n ${modules})
compare_runs(directory)
if(NOT EXISTS "${WORK_DIR}/directory/windows/out/Grüße_♪.VRN")
  message(SEND_ERROR "the non-ASCII name's target is not where it belongs")
endif()
file(REMOVE_RECURSE ${WORK_DIR}/fixtures/out)

# Another letter case of "mod": Linux finds it in the directory's listing,
# Windows as the file system opens names in any letter case.
run_both(case -q fifteen)
compare_trees(case)
if(NOT EXISTS ${WORK_DIR}/case/windows/fifteen.VRN OR NOT windows_status EQUAL 0)
  message(SEND_ERROR "fifteen, of fifteen.mod, was not converted: ${windows_errors}")
endif()

# -n against an existing target: it stays as it was.
file(WRITE ${WORK_DIR}/fixtures/DEMO.VRN "old")
run_both(kept -n DEMO)
compare_runs(kept)
file(READ ${WORK_DIR}/kept/windows/DEMO.VRN kept)
if(NOT kept STREQUAL "old" OR NOT windows_status EQUAL 0)
  message(SEND_ERROR "-n replaced an existing target, or failed (${windows_status})")
endif()
file(REMOVE ${WORK_DIR}/fixtures/DEMO.VRN)

# The module on standard output: its bytes as the target's.
foreach(side linux windows)
  if(side STREQUAL "linux")
    set(command ${NATIVE_TOOL})
  else()
    set(command ${EMULATOR} ${TOOL})
  endif()
  execute_process(COMMAND ${command} --date=2024-02-29 -o - DEMO.MOD WORKING_DIRECTORY ${WORK_DIR}/fixtures
    OUTPUT_FILE ${WORK_DIR}/${side}-stdout.VRN ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "-o - on ${side}: ${status}, ${errors}")
  endif()
endforeach()
file(SHA256 ${WORK_DIR}/linux-stdout.VRN linux_hash)
file(SHA256 ${WORK_DIR}/windows-stdout.VRN windows_hash)
file(SHA256 ${WORK_DIR}/plain/linux/DEMO.VRN file_hash)
if(NOT linux_hash STREQUAL windows_hash OR NOT file_hash STREQUAL linux_hash)
  message(SEND_ERROR "-o -: standard output's module is not the target's bytes")
endif()
