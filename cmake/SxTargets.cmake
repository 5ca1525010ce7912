# Helpers shared by every folder's CMakeLists.
#
# sx_library(<target> [EXCLUDE file...] [DEPS target...] [DSP])
#   One static library from the *.cpp files of the calling folder. Files named
#   after EXCLUDE are left out (another target of the folder builds them).
#   DSP adds -ffp-contract=off so float results do not depend on instruction
#   selection. A folder without sources yet becomes an INTERFACE library.
function(sx_library target)
  cmake_parse_arguments(SX "DSP" "" "EXCLUDE;DEPS;SOURCES" ${ARGN})
  if(SX_SOURCES)
    set(srcs ${SX_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(ex IN LISTS SX_EXCLUDE)
      list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
    endforeach()
  endif()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${SX_DEPS})
    if(SX_DSP)
      target_compile_options(${target} PRIVATE -ffp-contract=off)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${SX_DEPS})
  endif()
endfunction()

# sx_test_support(<target> SOURCES file... [DEPS target...])
#   A static library of test helpers, built once and linked into every test
#   program that uses them (a program takes only the objects it needs).
function(sx_test_support target)
  cmake_parse_arguments(SX "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${SX_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PUBLIC ${SX_DEPS})
  target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()

# sx_tests(<folder> DEPS target... [SUPPORT target] [SUPPORT_EXCLUDE file...])
#   One GoogleTest executable per tests/<folder>/*_test.cpp, linked with the
#   given libraries and with the folder's helpers: the tests/<folder>/support/
#   *.cpp files, but those named after SUPPORT_EXCLUDE (another support library
#   builds them), built once as the static library SUPPORT (default
#   <folder>_test_support).
function(sx_tests folder)
  cmake_parse_arguments(SX "" "SUPPORT" "DEPS;SUPPORT_EXCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(ex IN LISTS SX_SUPPORT_EXCLUDE)
    list(REMOVE_ITEM support ${CMAKE_CURRENT_SOURCE_DIR}/support/${ex})
  endforeach()
  set(deps ${SX_DEPS})
  if(support)
    if(NOT SX_SUPPORT)
      string(REPLACE "-" "_" SX_SUPPORT ${folder}_test_support)
    endif()
    sx_test_support(${SX_SUPPORT} SOURCES ${support} DEPS ${SX_DEPS})
    list(PREPEND deps ${SX_SUPPORT})
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${folder}_${name})
    string(REPLACE "-" "_" exe ${exe})
    add_executable(${exe} ${src})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${deps} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_options(${exe} PRIVATE -ffp-contract=off)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "SX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
