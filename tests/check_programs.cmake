# Runs the programs as a user would, through EMULATOR when given (a cross
# build), and checks their bytes:
#   songplayer -render      the WAV's SHA-256 is the one pinned in PINNED_IN
#   songc build SONG_SOURCE  the image equals SONG_IMAGE (the build's own)
#   songplayer --info       describes the built-in song
# RENDER_ONLY=ON does the render alone. NO_PLAYBACK=ON (a build without
# playback): real-time mode says so. WAV_ONLY=ON (a build without
# libsndfile): a FLAC render is refused. Works in WORK_DIR (made afresh).
#   cmake [-DEMULATOR=...] -DSONGPLAYER=... [-DSONGC=... -DSONG_SOURCE=... -DSONG_IMAGE=...]
#         -DPINNED_IN=.../test_builtin_song.cpp -DWORK_DIR=... -P check_programs.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${PINNED_IN}" pinned REGEX "ExpectedRenderSha256 = \"[0-9a-f]+\"")
string(REGEX MATCH "[0-9a-f]+\"" expected "${pinned}")
string(REPLACE "\"" "" expected "${expected}")
string(LENGTH "${expected}" length)
if(NOT length EQUAL 64)
  message(FATAL_ERROR "no pinned SHA-256 (ExpectedRenderSha256) found in ${PINNED_IN}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# run(NAME ARGS...): runs the program NAME with ARGS in WORK_DIR; fails the
# check unless it exits with 0. Leaves its standard output in `output`.
function(run name)
  execute_process(COMMAND ${EMULATOR} ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} failed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("songplayer -render" "${SONGPLAYER}" -render)
set(wav "${WORK_DIR}/tovrel_-_sarnovaquelbind.wav")
if(NOT EXISTS "${wav}")
  message(FATAL_ERROR "songplayer -render wrote no tovrel_-_sarnovaquelbind.wav")
endif()
file(SHA256 "${wav}" sha)
if(NOT sha STREQUAL expected)
  message(FATAL_ERROR "the render's SHA-256 is ${sha}, not the pinned ${expected}")
endif()
message(STATUS "render: SHA-256 ${sha}, as pinned")
if(RENDER_ONLY)
  return()
endif()

run("songc build" "${SONGC}" build "${SONG_SOURCE}" -o "${WORK_DIR}/builtin.img")
file(SHA256 "${WORK_DIR}/builtin.img" made)
file(SHA256 "${SONG_IMAGE}" built)
if(NOT made STREQUAL built)
  message(FATAL_ERROR "songc build made an image other than the build's own ${SONG_IMAGE}")
endif()
message(STATUS "songc build: the same image as the build's")

run("songplayer --info" "${SONGPLAYER}" --info)
if(NOT output MATCHES "Tovrel - Sarnovaquelbind")
  message(FATAL_ERROR "songplayer --info does not name the built-in song:\n${output}")
endif()
message(STATUS "songplayer --info: describes the built-in song")

# A build without playback says so and points to the render.
if(NO_PLAYBACK)
  execute_process(COMMAND ${EMULATOR} "${SONGPLAYER}" WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "real-time playback.*-render")
    message(FATAL_ERROR "songplayer in a build without playback (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "songplayer without -render: says that this build has no real-time playback")
endif()

# A build without libsndfile refuses FLAC with a message and writes nothing.
if(WAV_ONLY)
  execute_process(COMMAND ${EMULATOR} "${SONGPLAYER}" -render -o song.flac WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT err MATCHES "FLAC, Ogg Vorbis and Opus are not available in this build" OR
     EXISTS "${WORK_DIR}/song.flac")
    message(FATAL_ERROR "songplayer -render -o song.flac in a WAV-only build (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "songplayer -render -o song.flac: refused, this build writes WAV only")
endif()
