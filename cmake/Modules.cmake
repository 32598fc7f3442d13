# pw_module(<target> [SUBDIRS <folders...>] DEPS <targets...>)
#   A static library of every .cpp in the calling folder and the listed
#   sub-folders (a large module's concerns); includes are rooted at src/.
function(pw_module name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub ${ARG_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# pw_test(<target> SOURCES <files...> DEPS <targets...> [PARTS <filter>...])
#   A GoogleTest executable whose cases CTest lists one by one, or with
#   PW_TEST_EACH_CASE off, one CTest test that runs all its cases in one
#   process: a sanitized test program takes most of a second to start (its
#   globals registered, its relocations applied), which a thousand cases each
#   in a process of its own pay a thousand times. A program whose cases take
#   minutes under the sanitizers is run in parts instead, so that no part
#   comes near its time-out on a loaded machine (where a time-out would
#   stand in for a failure): <target>_<i> runs the cases of the i-th filter
#   (GoogleTest's, ':' between patterns) that no earlier one took, and
#   <target>_rest every case left.
option(PW_TEST_EACH_CASE "Run every GoogleTest case as a CTest test in a process of its own" ON)
function(pw_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PARTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} pw_resources)
  if(PW_TEST_EACH_CASE)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${PW_BIN_DIR} DISCOVERY_TIMEOUT 120)
  elseif(ARG_PARTS)
    set(taken "")
    set(i 1)
    foreach(part ${ARG_PARTS})
      if(taken)
        set(filter "${part}-${taken}")
        set(taken "${taken}:${part}")
      else()
        set(filter "${part}")
        set(taken "${part}")
      endif()
      add_test(NAME ${name}_${i} COMMAND ${name} --gtest_filter=${filter} WORKING_DIRECTORY ${PW_BIN_DIR})
      set_tests_properties(${name}_${i} PROPERTIES TIMEOUT 1800)
      math(EXPR i "${i} + 1")
    endforeach()
    add_test(NAME ${name}_rest COMMAND ${name} --gtest_filter=-${taken} WORKING_DIRECTORY ${PW_BIN_DIR})
    set_tests_properties(${name}_rest PROPERTIES TIMEOUT 1800)
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${PW_BIN_DIR})
    # A whole program's cases take minutes under the sanitizers on two busy cores.
    set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
  endif()
endfunction()

# Adds every listed sub-folder that has a CMakeLists.txt, so a module that does
# not exist yet does not break the build.
function(pw_add_present_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# A program of ours run at build time to make files is a tool, not a test:
# under ThreadSanitizer it does not stop the build over the font libraries'
# own threads, which the tool cannot see into.
set(PW_GENERATOR_LAUNCHER)
if(PW_TSAN)
  set(PW_GENERATOR_LAUNCHER ${CMAKE_COMMAND} -E env TSAN_OPTIONS=report_bugs=0)
endif()

# pw_generated_resources(<target> OUTPUTS <files in the bundle...> COMMAND <cmd...> DEPENDS <...>
#                        [AFTER <resource targets...>])
#   Resources drawn or computed by a program of ours at build time. A file of
#   the bundle another generator makes goes in DEPENDS (so a change to it
#   remakes these) and that generator's target in AFTER: only Ninja sees a file
#   made by another target's rule; Make needs the order between the targets.
function(pw_generated_resources name)
  cmake_parse_arguments(ARG "" "" "OUTPUTS;COMMAND;DEPENDS;AFTER" ${ARGN})
  set(outs)
  foreach(o ${ARG_OUTPUTS})
    list(APPEND outs ${PW_RESOURCE_DIR}/${o})
  endforeach()
  # Behind a launcher the program is no longer the command's first word, so
  # name its file rather than its target.
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_custom_command(OUTPUT ${outs} COMMAND ${PW_GENERATOR_LAUNCHER} ${program} ${ARG_COMMAND} DEPENDS ${ARG_DEPENDS}
                     WORKING_DIRECTORY ${PW_RESOURCE_DIR} VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outs})
  if(ARG_AFTER)
    add_dependencies(${name} ${ARG_AFTER})
  endif()
  set_property(GLOBAL APPEND PROPERTY PW_GENERATED_RESOURCE_TARGETS ${name})
endfunction()
