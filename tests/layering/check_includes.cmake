# The include direction of the game's components, read from their #include lines:
#  - nothing under src/lane/ includes computer_match/ or online/ (the matches are built on the
#    lane; the lane reaches them only through lane/lane_match.h and lane/lane_ball.h);
#  - nothing under src/frontend/ includes a match controller's header (the in-match panels read
#    the match through lane/lane_match.h).
# Every other include is left alone. Prints each offending line and fails when there is one.
#
# Usage: cmake -DROOT=<folder holding src/> -P check_includes.cmake
if(NOT ROOT)
  message(FATAL_ERROR "check_includes: set ROOT to the folder that holds src/")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ROOT}/src")
  message(FATAL_ERROR "check_includes: ${ROOT}/src is not a folder")
endif()

set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]")
set(controllers "(lane/game_manager|computer_match/ai_multiplayer|online/game_manager_multiplayer)\\.h[>\"]")

set(faults "")
function(check folder pattern why)
  file(GLOB_RECURSE files "${ROOT}/src/${folder}/*.h" "${ROOT}/src/${folder}/*.cpp")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "${include_line}${pattern}")
    foreach(l IN LISTS lines)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      string(STRIP "${l}" l)
      list(APPEND faults "${rel}: ${l}  (${why})")
    endforeach()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

check(lane "(computer_match|online)/" "the lane includes a match built on it")
check(frontend "${controllers}" "the frontend reaches a match controller directly")

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes running the wrong way:\n  ${text}")
endif()
message(STATUS "check_includes: no include runs the wrong way under ${ROOT}/src")
