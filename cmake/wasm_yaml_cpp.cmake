# yaml-cpp for the WebAssembly build (the song source compiler in the page):
# compiled from the source of Debian's yaml-cpp package with Debian's patches
# (the version the native build links; tools/build-web.sh fetches it with
# apt-get source), as a static library.
set(SONGPLAYER_YAML_CPP_SOURCE "" CACHE PATH "yaml-cpp's source tree (the directory with include/yaml-cpp/yaml.h and src/)")
if(NOT EXISTS "${SONGPLAYER_YAML_CPP_SOURCE}/include/yaml-cpp/yaml.h")
  message(FATAL_ERROR "A WebAssembly build compiles yaml-cpp from its source: set SONGPLAYER_YAML_CPP_SOURCE "
                      "(tools/build-web.sh fetches it)")
endif()
file(GLOB yaml_cpp_units ${SONGPLAYER_YAML_CPP_SOURCE}/src/*.cpp)
add_library(yaml-cpp STATIC ${yaml_cpp_units})
# Its headers as a system library's (as the native build finds them): its
# warnings are not ours.
target_include_directories(yaml-cpp SYSTEM PUBLIC "${SONGPLAYER_YAML_CPP_SOURCE}/include")
target_compile_definitions(yaml-cpp PUBLIC YAML_CPP_STATIC_DEFINE)
# Not our code: its warnings are not ours to fix.
target_compile_options(yaml-cpp PRIVATE -w)
