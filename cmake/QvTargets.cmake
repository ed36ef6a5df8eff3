# qv_add_test(<folder> <name> SOURCES ... [LIBS ...])
# Builds one GoogleTest program for a source folder; every test in it carries the folder as label.
function(qv_add_test folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "/" "_" prefix "${folder}")
  set(target "test_${prefix}_${name}")
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${target}
    PROPERTIES LABELS "${folder}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qv_add_bundle(<target> NAME <name> [EXTENSION mailbundle] INFO_PLIST <file.in> [OUTPUT_DIR <dir>]
#               SOURCES ... [LIBS ...] [RESOURCES ...] [FRAMEWORKS <targets>...] [APPS <targets>...])
# Builds a loadable bundle in the desktop layout:
#   <OUTPUT_DIR>/<name>.<EXTENSION>/Contents/Info.plist            (configured from INFO_PLIST)
#   <OUTPUT_DIR>/<name>.<EXTENSION>/Contents/MacOS/<name>          (the shared object, loaded with dlopen)
#   <OUTPUT_DIR>/<name>.<EXTENSION>/Contents/Frameworks/lib*.so    (copies of FRAMEWORKS)
#   <OUTPUT_DIR>/<name>.<EXTENSION>/Contents/Resources/...         (copies of RESOURCES)
#   <OUTPUT_DIR>/<name>.<EXTENSION>/Contents/Resources/<app>.app   (copies of the application
#                                         folders of APPS, programs built as <app>.app/Contents/MacOS/<app>)
# The bundle path is stored in the target property QV_BUNDLE_DIR, and a file touched whenever a
# resource was copied in QV_RESOURCES_STAMP.
function(qv_add_bundle target)
  cmake_parse_arguments(ARG "" "NAME;EXTENSION;INFO_PLIST;OUTPUT_DIR" "SOURCES;LIBS;RESOURCES;FRAMEWORKS;APPS" ${ARGN})
  if(NOT ARG_EXTENSION)
    set(ARG_EXTENSION mailbundle)
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bundles)
  endif()
  set(bundle_dir ${ARG_OUTPUT_DIR}/${ARG_NAME}.${ARG_EXTENSION})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME}
    PREFIX ""
    SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/MacOS
    BUILD_RPATH "\$ORIGIN/../Frameworks;${CMAKE_BINARY_DIR}/lib"
    QV_BUNDLE_DIR ${bundle_dir})
  set(BUNDLE_NAME ${ARG_NAME})
  set(BUNDLE_EXECUTABLE ${ARG_NAME})
  configure_file(${ARG_INFO_PLIST} ${bundle_dir}/Contents/Info.plist @ONLY)
  # Resources are copied by their own rule, so that a changed resource alone reaches the bundle
  # (and whatever copies the bundle, through the stamp) without the library relinking.
  set(copied_resources "")
  foreach(resource IN LISTS ARG_RESOURCES)
    get_filename_component(resource_name ${resource} NAME)
    set(copied ${bundle_dir}/Contents/Resources/${resource_name})
    add_custom_command(OUTPUT ${copied}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Resources
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${resource} ${copied}
      DEPENDS ${resource}
      VERBATIM)
    list(APPEND copied_resources ${copied})
  endforeach()
  # An application shipped inside the bundle is copied whole (a stale copy removed first) whenever
  # its program was built again; the program target may be defined after the bundle.
  foreach(app IN LISTS ARG_APPS)
    set(app_copy ${bundle_dir}/Contents/Resources/$<TARGET_FILE_NAME:${app}>.app)
    set(copied_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${app}_copied.stamp)
    add_custom_command(OUTPUT ${copied_stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Resources
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${app_copy}
      COMMAND ${CMAKE_COMMAND} -E copy_directory $<TARGET_FILE_DIR:${app}>/../.. ${app_copy}
      COMMAND ${CMAKE_COMMAND} -E touch ${copied_stamp}
      DEPENDS ${app} $<TARGET_FILE:${app}>
      VERBATIM)
    list(APPEND copied_resources ${copied_stamp})
  endforeach()
  set(resources_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.stamp)
  add_custom_command(OUTPUT ${resources_stamp}
    COMMAND ${CMAKE_COMMAND} -E touch ${resources_stamp}
    DEPENDS ${copied_resources}
    VERBATIM)
  add_custom_target(${target}_resources DEPENDS ${resources_stamp})
  add_dependencies(${target} ${target}_resources)
  set_target_properties(${target} PROPERTIES QV_RESOURCES_STAMP ${resources_stamp})
  foreach(framework IN LISTS ARG_FRAMEWORKS)
    add_dependencies(${target} ${framework})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Frameworks
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${framework}> ${bundle_dir}/Contents/Frameworks/
      VERBATIM)
  endforeach()
endfunction()
