# What of the Android recipe (android/) can be checked without Gradle or an
# NDK: every XML file is well formed (xmllint), the library module builds on
# the project's CMakeLists.txt and java/src for minSdk 24, arm64-v8a and
# armeabi-v7a, its version pattern finds the project's version, and the
# lifecycle sample compiles against tagwell.jar (over stand-ins of the few
# framework classes it uses).
# Run as: cmake -DSOURCE_DIR=... -DXMLLINT=... [-DJAVAC=... -DJAR=... -DWORK_DIR=...] -P check_recipe.cmake
set(recipe ${SOURCE_DIR}/android)
set(failures "")

file(GLOB_RECURSE xml_files ${recipe}/*.xml)
if(NOT xml_files)
  message(FATAL_ERROR "no XML file under ${recipe}")
endif()
foreach(xml IN LISTS xml_files)
  execute_process(COMMAND ${XMLLINT} --noout ${xml} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(APPEND failures "\n  ${xml} is not well formed:\n${errors}")
  endif()
endforeach()
list(LENGTH xml_files xml_count)

function(require file pattern what)
  file(READ ${file} text)
  if(NOT text MATCHES "${pattern}")
    set(failures "${failures}\n  ${file}: ${what}" PARENT_SCOPE)
  endif()
endfunction()
set(library ${recipe}/tagwell/build.gradle)
require(${library} "id 'com\\.android\\.library'" "not an Android library module")
require(${library} "minSdk 24\n" "minSdk is not 24")
require(${library} "abiFilters 'arm64-v8a', 'armeabi-v7a'\n" "the ABIs are not arm64-v8a and armeabi-v7a")
require(${library} "path file\\('\\.\\./\\.\\./CMakeLists\\.txt'\\)" "the native build is not the project's CMakeLists.txt")
require(${recipe}/sample/build.gradle "minSdk 24\n" "the sample's minSdk is not 24")
foreach(path CMakeLists.txt java/src/tagwell/uhf java/src/android/hardware/uhf java/JarVersion.java.in)
  if(NOT EXISTS ${SOURCE_DIR}/${path})
    string(APPEND failures "\n  the recipe builds on ${path}, which is missing")
  endif()
endforeach()
# The module's own pattern for the version, as Groovy applies it.
file(READ ${SOURCE_DIR}/CMakeLists.txt project_text)
if(NOT project_text MATCHES "project\\(tagwell[ \t\r\n]+VERSION[ \t\r\n]+([0-9.]+)")
  string(APPEND failures "\n  the recipe's pattern finds no project(tagwell VERSION ...) in CMakeLists.txt")
endif()

if(JAVAC)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(GLOB_RECURSE stubs ${CMAKE_CURRENT_LIST_DIR}/stubs/*.java)
  file(GLOB_RECURSE sample ${recipe}/sample/*.java)
  execute_process(COMMAND ${JAVAC} -Xlint:all -Werror -d ${WORK_DIR} -cp ${JAR} ${stubs} ${sample}
                  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(APPEND failures "\n  the sample does not compile against tagwell.jar:\n${errors}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "the Android recipe:${failures}")
endif()
message(STATUS "the Android recipe holds: ${xml_count} XML files well formed, the modules as documented")
