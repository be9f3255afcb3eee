# Fails when one of the libraries LIBRARIES ("|"-separated) references a
# transcendental function of the C library: sin, cos, pow and the rest, their
# float and long double forms, and glibc's internal variants (__sin_fma,
# __ieee754_pow, __exp_finite, ...). The engine computes these in
# src/dsp/exact_math only, so that its output does not depend on the C library.
# Run as: cmake -DNM=<nm> -DLIBRARIES=<a.a|b.a> -P check_no_libm.cmake
string(REPLACE "|" ";" libraries "${LIBRARIES}")
set(functions sin cos tan sincos asin acos atan atan2 sinh cosh tanh asinh acosh atanh
    exp exp2 exp10 expm1 log log2 log10 log1p logb pow pow10 cbrt hypot erf erfc lgamma tgamma)
list(JOIN functions "|" names)
set(pattern "^_*(ieee754_)?(${names})(f|l|f32|f64|f128|f32x|f64x)?(_finite|_fma|_fma4|_avx|_avx2|_sse2|_sse41)?(@.*)?$")

set(found "")
set(references 0)
foreach(library IN LISTS libraries)
  execute_process(COMMAND ${NM} --undefined-only ${library}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}: ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *U +([^ ]+)$")
      set(symbol "${CMAKE_MATCH_1}")
      math(EXPR references "${references} + 1")
      if(symbol MATCHES "${pattern}")
        get_filename_component(name ${library} NAME)
        list(APPEND found "${name}: ${symbol}")
      endif()
    endif()
  endforeach()
endforeach()

if(references EQUAL 0)
  message(FATAL_ERROR "no undefined symbols listed in ${LIBRARIES}: is ${NM} reading them?")
endif()
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "C library transcendental functions referenced:\n  ${lines}")
endif()
message(STATUS "${references} references checked, none to a transcendental function of the C library")
