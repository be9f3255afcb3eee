# Runs the programs as a user would, through EMULATOR when given (a cross
# build), and checks their bytes:
#   songplayer -render      the WAV's SHA-256 is the one pinned in PINNED_IN
#   songc build SONG_SOURCE  the image equals SONG_IMAGE (the build's own)
#   songplayer --info       describes the built-in song
# RENDER_ONLY=ON does the render alone. NO_PLAYBACK=ON (a build without
# playback): real-time mode says so. WASAPI_PLAYBACK=ON (a Windows build with
# playback, under wine): real-time mode without an audio device, and on a
# device that writes what it plays to a file. WAV_ONLY=ON (a build without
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

# Real-time playback on Windows (WASAPI) under wine: wine's ALSA driver plays
# onto ALSA's default device, which an ALSA configuration of our own makes a
# file (what was played), or leaves undefined (no device at all).
if(WASAPI_PLAYBACK)
  set(capture "${WORK_DIR}/capture.raw")
  set(file_device "${WORK_DIR}/file_device.conf")
  file(WRITE "${file_device}"
       "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"${capture}\"\n  format \"raw\"\n}\n")
  set(no_device "${WORK_DIR}/no_device.conf")
  file(WRITE "${no_device}" "")
  set(no_input "${WORK_DIR}/no_input")
  file(WRITE "${no_input}" "")
  set(escape_input "${WORK_DIR}/escape_input")
  string(ASCII 27 esc)
  file(WRITE "${escape_input}" "${esc}")
  # play(CONFIG INPUT ARGS...): runs ARGS with ALSA's configuration CONFIG and
  # standard input from INPUT; leaves status, out and err.
  function(play config input)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ALSA_CONFIG_PATH=${config} ${EMULATOR} ${ARGN}
                    WORKING_DIRECTORY "${WORK_DIR}" INPUT_FILE "${input}"
                    RESULT_VARIABLE s OUTPUT_VARIABLE o ERROR_VARIABLE e)
    set(status "${s}" PARENT_SCOPE)
    set(out "${o}" PARENT_SCOPE)
    set(err "${e}" PARENT_SCOPE)
  endfunction()

  play("${no_device}" "${no_input}" "${SONGPLAYER}")
  if(NOT status EQUAL 1 OR NOT err MATCHES
     "error: no audio output device \\(Windows reports no audio output device \\(0x80070490\\)\\); use -render")
    message(FATAL_ERROR "songplayer without an audio device (${status}):\n${out}\n${err}")
  endif()
  play("${no_device}" "${no_input}" "${SONGPLAYER}" --list-devices)
  if(NOT status EQUAL 1 OR NOT err MATCHES "error: no audio output \\(Windows reports no audio output device")
    message(FATAL_ERROR "songplayer --list-devices without an audio device (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "without an audio device: songplayer and --list-devices say so and exit with 1")

  play("${file_device}" "${no_input}" "${SONGPLAYER}" --list-devices)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^Audio driver: WASAPI\n  ([^\n]+)\n$")
    message(FATAL_ERROR "songplayer --list-devices with one audio device (${status}):\n${out}\n${err}")
  endif()
  set(device "${CMAKE_MATCH_1}")
  message(STATUS "songplayer --list-devices: WASAPI, one device: ${device}")
  play("${file_device}" "${no_input}" "${SONGPLAYER}" --audio-device "no such device")
  if(NOT status EQUAL 1 OR NOT err MATCHES "no audio output device is named \"no such device\"")
    message(FATAL_ERROR "songplayer --audio-device with an unknown name (${status}):\n${out}\n${err}")
  endif()

  # songc play ends by itself once the bars have been heard.
  play("${file_device}" "${no_input}" "${SONGC}" play "${SONG_SOURCE}" --from 2 --to 2 --audio-device "${device}")
  if(NOT status EQUAL 0 OR NOT EXISTS "${capture}")
    message(FATAL_ERROR "songc play --from 2 --to 2 (${status}):\n${out}\n${err}")
  endif()
  # Two seconds of lead-in (88200 frames of 4 bytes), then the bar: it sounds.
  file(SIZE "${capture}" size)
  file(READ "${capture}" tail OFFSET 352800 HEX)
  string(REGEX MATCH "[1-9a-f]" sounding "${tail}")
  if(size LESS 352800 OR NOT sounding)
    message(FATAL_ERROR "songc play --from 2 --to 2: the device played ${size} bytes, none of them sounding")
  endif()
  message(STATUS "songc play --from 2 --to 2: the device played ${size} bytes, the bar sounding, and it ended")
  file(REMOVE "${capture}")

  # songplayer plays until Escape: here the first byte of its input.
  play("${file_device}" "${escape_input}" "${SONGPLAYER}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "songplayer, stopped by Escape (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "songplayer: opens the device, plays, and Escape stops it")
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
