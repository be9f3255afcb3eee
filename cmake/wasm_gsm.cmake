# libgsm for the WebAssembly build: compiled from the source of Debian's
# libgsm package (the version the native build links; tools/build-web.sh
# fetches it with apt-get source) with the options of Debian's own build:
# arithmetic right shifts, the WAV49 framing, and the float multiplication of
# the encoder's analysis (the decoder is integer arithmetic throughout).
set(SONGPLAYER_LIBGSM_SOURCE "" CACHE PATH "libgsm's source tree (the directory with inc/gsm.h and src/)")
if(NOT EXISTS "${SONGPLAYER_LIBGSM_SOURCE}/inc/gsm.h")
  message(FATAL_ERROR "A WebAssembly build compiles libgsm from its source: set SONGPLAYER_LIBGSM_SOURCE "
                      "(tools/build-web.sh fetches it)")
endif()
enable_language(C)
set(gsm_units add code debug decode long_term lpc preprocess rpe gsm_destroy gsm_decode gsm_encode gsm_explode
    gsm_implode gsm_create gsm_print gsm_option short_term table)
list(TRANSFORM gsm_units PREPEND "${SONGPLAYER_LIBGSM_SOURCE}/src/")
list(TRANSFORM gsm_units APPEND ".c")
add_library(gsm STATIC ${gsm_units})
target_include_directories(gsm PUBLIC "${SONGPLAYER_LIBGSM_SOURCE}/inc")
target_compile_definitions(gsm PRIVATE SASR WAV49 NeedFunctionPrototypes=1 USE_FLOAT_MUL)
# Not our code: its warnings are not ours to fix.
target_compile_options(gsm PRIVATE -w)
add_library(GSM::gsm ALIAS gsm)
