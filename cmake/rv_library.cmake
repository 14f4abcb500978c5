# rv_pkg(<name> <pkg-config module>): the imported target PkgConfig::<name> from pkg-config, unless
# the project that includes this tree has defined a target of that name already (a build whose
# libraries are compiled from their sources next to the game, as a phone build's are).
function(rv_pkg name module)
  if(TARGET PkgConfig::${name})
    return()
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
endfunction()

# rv_library(<name> <folder> DEPS <targets...>)
# A static library of every .cpp in a source folder; headers are included as "folder/file.h"
# from src/.
function(rv_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# rv_test(<name> <folder> DEPS <targets...>): one GoogleTest executable per test folder.
function(rv_test name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # Every test program carries the leak checker's list of system libraries to leave alone.
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/leak_suppressions.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} rv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE "RV_SERVER_LAUNCHER=${RV_SERVER_LAUNCHER}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy")
endfunction()
