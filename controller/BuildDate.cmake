# Writes OUTPUT, a header defining ORVANE_BUILD_DATE as a date in the compiler's form
# ("Mar  5 2021"), and leaves it untouched when the date did not change. Run with cmake -P:
#   -DSOURCE_DIR=<tree> -DOUTPUT=<header> [-DFIXED_DATE="Mmm dd yyyy"]
# The date is, first found: FIXED_DATE; the environment's SOURCE_DATE_EPOCH; the committer date of
# the tree's last commit; the modification time of the tree's CMakeLists.txt (a tarball keeps it,
# and an archive made from the repository gives it the commit's time). Never the clock of the
# build, so that building the same sources again gives the same program.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "BuildDate.cmake needs SOURCE_DIR and OUTPUT")
endif()

set(date "${FIXED_DATE}")
if(date STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "")
  endif()
  find_program(GIT_PROGRAM git)
  if(epoch STREQUAL "" AND GIT_PROGRAM)
    # Only a repository whose top is the tree itself: a tarball unpacked inside some other
    # repository must not take that repository's date.
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
                    RESULT_VARIABLE failed OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" tree)
      if(top STREQUAL tree)
        execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} log -1 --format=%ct
                        RESULT_VARIABLE failed OUTPUT_VARIABLE commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed AND commit MATCHES "^[0-9]+$")
          set(epoch "${commit}")
        endif()
      endif()
    endif()
  endif()
  if(epoch STREQUAL "")
    file(TIMESTAMP "${SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
  endif()
  if(epoch STREQUAL "")
    message(FATAL_ERROR "BuildDate.cmake: no date for ${SOURCE_DIR}; pass FIXED_DATE")
  endif()
  # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH when it is set.
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP year "%Y" UTC)
  string(TIMESTAMP month "%m" UTC)
  string(TIMESTAMP day "%d" UTC)
  # The month's name spelt here, not by the locale; the day padded with a blank, as compilers do.
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET names ${index} name)
  string(REGEX REPLACE "^0" " " day "${day}")
  set(date "${name} ${day} ${year}")
endif()

file(CONFIGURE OUTPUT "${OUTPUT}.new" CONTENT "#define ORVANE_BUILD_DATE \"${date}\"\n" @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
