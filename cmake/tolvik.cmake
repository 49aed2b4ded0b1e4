# Helpers shared by every module's CMakeLists.

# tolvik_module(NAME [DEPS lib...] [PKG pkgconfig-module...])
# A static library tolvik_NAME from every .cpp in the calling folder.
function(tolvik_module name)
  cmake_parse_arguments(M "" "" "DEPS;PKG" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tolvik_${name} STATIC ${srcs})
  target_include_directories(tolvik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tolvik_${name} PUBLIC tolvik_base ${M_DEPS})
  foreach(p ${M_PKG})
    string(MAKE_C_IDENTIFIER "${p}" id)
    if(NOT TARGET PkgConfig::${id})
      pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${p})
    endif()
    target_link_libraries(tolvik_${name} PUBLIC PkgConfig::${id})
  endforeach()
endfunction()

# tolvik_pkg(<var> module) -> imported target PkgConfig::<id>, created once.
function(tolvik_pkg out p)
  string(MAKE_C_IDENTIFIER "${p}" id)
  if(NOT TARGET PkgConfig::${id})
    pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${p})
  endif()
  set(${out} PkgConfig::${id} PARENT_SCOPE)
endfunction()

# tolvik_test(NAME SOURCES a.cpp... [LIBS ...] [TIMEOUT s] [LOCKS name...] [ENV K=V...] [LABELS ...] [WRAP cmd...])
# One GoogleTest executable registered as one CTest test with a time limit.
# LOCKS names shared daemons (pulse, keyring, x11) so tests using them run one at a time.
# WRAP puts a command in front of the test binary (e.g. the test environment script).
function(tolvik_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LOCKS;ENV;LABELS;WRAP" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tolvik_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TOLVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOLVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${T_WRAP} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt, in name order.
function(tolvik_add_subfolders)
  file(GLOB kids LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT kids)
  foreach(k ${kids})
    if(IS_DIRECTORY ${k} AND EXISTS ${k}/CMakeLists.txt)
      add_subdirectory(${k})
    endif()
  endforeach()
endfunction()

# tolvik_bench(NAME SOURCES a.cpp... [LIBS ...] [SMOKE_ARGS ...])
# A Google Benchmark executable; CTest runs it once at a smoke size (label "bench").
function(tolvik_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;SMOKE_ARGS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(TOLVIK_BUILD_TESTS)
    add_test(NAME ${name}_smoke COMMAND $<TARGET_FILE:${name}> ${B_SMOKE_ARGS})
    set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300 LABELS bench)
  endif()
endfunction()
