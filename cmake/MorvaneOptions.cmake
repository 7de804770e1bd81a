# Compiler flags shared by every target of the project.
add_library(morvane_options INTERFACE)
target_compile_options(morvane_options INTERFACE
  -Wall -Wextra -Wpedantic
  # Same floating-point results on every compiler: no fused multiply-add contraction.
  -ffp-contract=off)
target_compile_definitions(morvane_options INTERFACE
  QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(MORVANE_SANITIZE)
  target_compile_options(morvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(morvane_options INTERFACE -fsanitize=address,undefined)
endif()

# morvane_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [GUI])
# One Qt Test executable, registered with ctest. GUI tests run on the offscreen platform.
function(morvane_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} morvane_testsupport Qt6::Test morvane_options)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen")
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

# morvane_autogen_follows_sources(<target> <sources...>)
# The automatic moc step does not notice files that a glob adds on reconfiguration, so an
# incremental build after new files arrive would miss their meta-objects. A list of the sources,
# rewritten only when it changes, makes that step depend on the set of files. Ninja holds that
# dependency as order-only, which never reruns the step, so a changed list also removes the
# step's stamp.
function(morvane_autogen_follows_sources target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  list(JOIN ARGN "\n" content)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${content}\n")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${content}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${list_file})
endfunction()

# morvane_assets_beside(<target> <files below assets/...>)
# Copies files of the source tree's "assets" folder into an "assets" folder beside the target's
# executable, which is where the program looks for its logo and brush images. Call it in the
# folder that defines the target.
function(morvane_assets_beside target)
  set(outputs)
  foreach(file IN LISTS ARGN)
    set(from ${PROJECT_SOURCE_DIR}/assets/${file})
    set(to ${CMAKE_CURRENT_BINARY_DIR}/assets/${file})
    add_custom_command(OUTPUT ${to} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${to}
                       DEPENDS ${from} VERBATIM)
    list(APPEND outputs ${to})
  endforeach()
  add_custom_target(${target}_assets DEPENDS ${outputs})
  add_dependencies(${target} ${target}_assets)
endfunction()
